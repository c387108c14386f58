"""Kohonen self-organising maps on numpy arrays: exact, fast mapping, training and measures.

The work is done by the Kartlo library, on every core, with the GIL released::

    import numpy as np, kartlo
    X = np.random.default_rng(1).random((10_000, 4))
    som = kartlo.train(X, (10, 10), epochs=10, seed=1)
    nodes = som.best_nodes(X)              # the same winners as the Kartlo program
    print(som.coordinates(X)[:3], som.quantization_error(X))

A row's best node is the node of the smallest squared Euclidean distance to it, each distance
summed term by term in input order (a separate multiply and add per term), the lowest node
winning ties: exactly what a plain loop over the nodes gives, and what the ``Kartlo``
program writes. Arrays of other dtypes and layouts are converted to C-contiguous float64 once;
what cannot be converted is refused with a ``TypeError`` or ``ValueError``. The library's own
refusals (a file that holds no map, a row that cannot be mapped) raise :class:`kartlo.Error`,
a ``ValueError``; files that cannot be read or written raise ``OSError``.
"""

from __future__ import annotations

import math
import operator
import os
import warnings
from typing import Hashable, Iterable, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._core import Error, __version__

__all__ = ["Map", "train", "Error", "__version__", "SelfOrganizingMap"]


def __getattr__(name: str):
    # The estimator needs scikit-learn: it is imported when first asked for.
    if name == "SelfOrganizingMap":
        from .estimator import SelfOrganizingMap

        return SelfOrganizingMap
    raise AttributeError(f"module 'kartlo' has no attribute {name!r}")

Grid = Union[int, Sequence[int]]
Schedule = Union[float, Tuple[float, float]]

#: The most nodes a map may have.
MAX_NODES: int = _core.MAX_NODES

# The same defaults as kartlo-train's.
_RADIUS_END = 1.0
_RATE = (0.05, 0.01)
_MOST_RADIUS = 1e9
_MOST_THREADS = 1024


# --- Arguments ---------------------------------------------------------------------------------


def _as_array(value: npt.ArrayLike, name: str) -> np.ndarray:
    """`value` as an array of real numbers (not yet float64)."""
    try:
        array = value if isinstance(value, np.ndarray) else np.asarray(value)
    except ValueError as error:
        raise ValueError(f"{name} cannot be read as an array of numbers: {error}") from None
    kind = array.dtype.kind
    if kind in "fiub":
        return array
    if kind == "c":
        raise TypeError(f"{name} holds complex numbers ({array.dtype}); a map takes real numbers")
    if kind == "O":
        try:
            return array.astype(np.float64)
        except (TypeError, ValueError) as error:
            raise TypeError(f"{name} holds objects that are not numbers: {error}") from None
    raise TypeError(f"{name} holds {array.dtype} values, not numbers")


def _as_rows(X: npt.ArrayLike, inputs: int) -> np.ndarray:
    """X as rows of `inputs` values: C-contiguous float64, converted at most once."""
    array = _as_array(X, "X")
    if array.ndim != 2:
        hint = "; use X.reshape(1, -1) for a single row" if array.ndim == 1 else ""
        raise ValueError(
            f"X must be a 2-D array of rows, (n, {inputs}); got shape {array.shape}{hint}"
        )
    if array.shape[1] != inputs:
        raise ValueError(f"X has {array.shape[1]} columns but the map has {inputs} inputs")
    return np.ascontiguousarray(array, dtype=np.float64)


def _as_int(value: object, name: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name} must be a whole number, not a bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None


def _as_grid(grid: Grid) -> Tuple[int, ...]:
    """Grid sizes, one per dimension, that make a grid."""
    if isinstance(grid, (str, bytes)):
        raise TypeError("grid must be a tuple of sizes such as (20, 20), not a string")
    sizes = (grid,) if not isinstance(grid, Iterable) else tuple(grid)
    sizes = tuple(_as_int(size, "every grid size") for size in sizes)
    if not sizes:
        raise ValueError("a grid needs at least one dimension")
    if min(sizes) < 1:
        raise ValueError(f"every grid size must be at least 1, not {sizes}")
    if math.prod(sizes) > MAX_NODES:
        raise ValueError(f"a grid may have at most {MAX_NODES} nodes; {sizes} has {math.prod(sizes)}")
    return sizes


def _choice(value: str, name: str, allowed: Tuple[str, ...]) -> str:
    if value not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, allowed))}, not {value!r}")
    return value


def _threads(threads: Optional[int], default: int) -> int:
    if threads is None:
        return default
    count = _as_int(threads, "threads")
    if not 1 <= count <= _MOST_THREADS:
        raise ValueError(f"threads must be from 1 to {_MOST_THREADS}, not {count}")
    return count


def _schedule(value: Optional[Schedule], name: str, end: float, most: float) -> Tuple[float, float]:
    """START or (START, END) as a pair; END, left out, is `end` (or START, if smaller)."""
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name} must be START or (START, END), not {value!r}")
        pair = (float(value[0]), float(value[1]))
    else:
        start = float(value)  # type: ignore[arg-type]
        pair = (start, min(start, end))
    for number in pair:
        if not (math.isfinite(number) and 0 < number <= most):
            raise ValueError(f"{name} must be above 0 and at most {most:g}, not {number!r}")
    return pair


# --- The map ----------------------------------------------------------------------------------


class Map:
    """A self-organising map: nodes on a rectangular grid, each with a weight vector.

    ``weights`` has the shape ``grid + (inputs,)``: on a 2-D grid, ``weights[i, j]`` is the
    weight vector of the node at grid position (i, j). Nodes are numbered row-major, the last
    grid dimension varying fastest (as ``numpy.ravel_multi_index`` numbers them):
    ``best_nodes`` returns these numbers, ``coordinates`` the grid positions. Two nodes are
    grid neighbours when they are one step apart along one dimension.

    Make one with :func:`kartlo.train`, :meth:`Map.load` or :meth:`Map.from_weights`
    (``Map(weights, grid)`` is the same). The map reads its weights at every call, so a
    change made to ``weights`` in place takes effect at the next call.
    """

    __slots__ = ("_weights", "_searcher")

    def __init__(self, weights: npt.ArrayLike, grid: Optional[Grid] = None) -> None:
        array = _as_array(weights, "weights")
        if grid is None:
            if array.ndim < 2:
                raise ValueError(
                    f"weights must have the shape grid + (inputs,); got shape {array.shape}"
                )
            sizes = _as_grid(array.shape[:-1])
        else:
            sizes = _as_grid(grid)
            nodes = math.prod(sizes)
            if array.ndim == 2 and array.shape[0] == nodes and array.shape[:-1] != sizes:
                array = array.reshape(sizes + (array.shape[1],))
            if array.ndim < 1 or array.shape[:-1] != sizes:
                raise ValueError(
                    f"weights of shape {array.shape} do not fit the grid {sizes}: give "
                    f"grid + (inputs,) = {sizes + ('inputs',)} or ({nodes}, inputs)".replace("'", "")
                )
        if array.shape[-1] < 1:
            raise ValueError("a map needs at least one input")
        self._weights = np.ascontiguousarray(array, dtype=np.float64)
        # The searches built for these weights, kept from call to call.
        self._searcher = _core.Searcher()

    @classmethod
    def from_weights(cls, weights: npt.ArrayLike, grid: Optional[Grid] = None) -> "Map":
        """A map of the given weights: an array of shape ``grid + (inputs,)``, or
        ``(nodes, inputs)`` with the grid given.

        A C-contiguous float64 array is used as it is, without a copy (``map.weights`` is then
        a view of it, and a change to either is a change to both); any other array of real
        numbers is converted once. Weights that are NaN or infinite make their node one that
        never wins.
        """
        return cls(weights, grid)

    @classmethod
    def load(cls, path: Union[str, "os.PathLike[str]"]) -> "Map":
        """Reads a map from a network file (as ``kartlo-train`` writes) or a SOM_PAK codebook
        (``.cod``), told by its content.

        A codebook's line ``y * xdim + x`` is the node at grid position (x, y): the grid is
        ``(xdim, ydim)``. A hexagonal codebook's lattice is not kept (a warning says so): the
        map holds its nodes at their grid coordinates, which is all that mapping uses, while
        the measures and training take the grid as rectangular.

        Raises ``OSError`` for a file that cannot be read, :class:`kartlo.Error` for one that
        holds no map (the message names the file and, for a codebook, the line).
        """
        name = os.fsdecode(os.fspath(path))
        with open(name, "rb") as file:
            data = file.read()
        grid, weights, _, topology = _core.read_map(data, name)
        if topology == "hexa":
            warnings.warn(
                f"{name}: the hexagonal lattice is not kept: the map holds the nodes at their "
                "grid coordinates, which is all mapping uses (its measures take the grid as "
                "rectangular)",
                UserWarning,
                stacklevel=2,
            )
        return cls(weights.reshape(tuple(grid) + (weights.shape[1],)))

    def save(
        self,
        path: Union[str, "os.PathLike[str]"],
        format: Optional[str] = None,
        *,
        exact: bool = True,
        topology: str = "rect",
        neighbourhood: str = "gaussian",
    ) -> None:
        """Writes the map as a network file (``format="network"``) or a SOM_PAK codebook
        (``format="codebook"``, the default for a name ending in ``.cod``).

        The file appears whole or not at all: a failed write leaves an existing file as it
        was. A network file keeps every weight exactly (each in the fewest digits that read
        back to it); ``exact=False`` writes fifteen significant digits instead, the text
        ``kartlo-train`` writes for the same map. A codebook holds a grid of one or two
        dimensions, every weight exactly, and names ``topology`` ("rect" or "hexa") and
        ``neighbourhood`` in its header. Raises ``OSError`` for a file that cannot be written.
        """
        name = os.fsdecode(os.fspath(path))
        if format is None:
            format = "codebook" if name.lower().endswith(".cod") else "network"
        _choice(format, "format", ("network", "codebook"))
        _choice(topology, "topology", ("rect", "hexa"))
        if not neighbourhood or any(c.isspace() for c in neighbourhood):
            raise ValueError(f"neighbourhood must be one word such as 'gaussian', not {neighbourhood!r}")
        _core.write_map(
            name, list(self.grid), self._flat(), format == "codebook", bool(exact), topology,
            neighbourhood,
        )

    # --- What it is -----------------------------------------------------------------------

    @property
    def weights(self) -> np.ndarray:
        """The weights, shape ``grid + (inputs,)``, float64 (the map's own array, no copy)."""
        return self._weights

    @property
    def grid(self) -> Tuple[int, ...]:
        """The grid sizes, one per dimension."""
        return self._weights.shape[:-1]

    @property
    def inputs(self) -> int:
        """The number of values of a row (of each node's weights)."""
        return self._weights.shape[-1]

    @property
    def nodes(self) -> int:
        """The number of nodes."""
        return math.prod(self.grid)

    def __reduce__(self):
        return (Map, (self._weights,))

    def __repr__(self) -> str:
        return f"kartlo.Map(grid={self.grid}, inputs={self.inputs})"

    def _flat(self) -> np.ndarray:
        """The weights as nodes x inputs (a view)."""
        return self._weights.reshape(self.nodes, self.inputs)

    # --- Mapping rows ----------------------------------------------------------------------

    def best_nodes(
        self, X: npt.ArrayLike, missing: str = "error", *, threads: Optional[int] = None
    ) -> npt.NDArray[np.int64]:
        """Every row's best node: an int64 array of node numbers, one per row of ``X``.

        ``X`` holds rows of ``inputs`` values, shape ``(n, inputs)``. The winner of a row is
        the node of the smallest squared distance, summed in input order, the lowest node on
        ties: exactly the plain loop's winner and ``Kartlo``'s. NaN is a missing value:
        ``missing="error"`` (the default) refuses it, ``missing="skip"`` maps the row on the
        values it has (its distances summed over those), and a row without any value gets
        -1. A value that is infinite, or a row too large for any finite distance, raises
        :class:`kartlo.Error` naming it. ``threads``: how many to use (by default one per
        processor this process may run on, at most ``KARTLO_THREADS``); the result is the
        same for any number.
        """
        rows = _as_rows(X, self.inputs)
        skip = _choice(missing, "missing", ("error", "skip")) == "skip"
        return self._searcher.best_nodes(self._flat(), rows, skip, _threads(threads, 0))

    def coordinates(
        self, X: npt.ArrayLike, missing: str = "error", *, threads: Optional[int] = None
    ) -> npt.NDArray[np.int64]:
        """Every row's best node as its grid coordinates: an int64 array ``(n, dimensions)``,
        the coordinates ``Kartlo`` writes (-1 throughout for a row without values).

        The rows and options are those of :meth:`best_nodes`.
        """
        nodes = self.best_nodes(X, missing, threads=threads)
        placed = nodes >= 0
        coords = np.empty((nodes.shape[0], len(self.grid)), dtype=np.int64)
        for k, axis in enumerate(np.unravel_index(np.where(placed, nodes, 0), self.grid)):
            coords[:, k] = axis
        coords[~placed] = -1
        return coords

    # --- Measures --------------------------------------------------------------------------

    def _measure(self, X: npt.ArrayLike, labels, label_count: int, threads: Optional[int]) -> dict:
        rows = _as_rows(X, self.inputs)
        return _core.measure(
            self._flat(), list(self.grid), rows, labels, label_count, _threads(threads, 0)
        )

    def quantization_error(self, X: npt.ArrayLike, *, threads: Optional[int] = None) -> float:
        """The rows' mean squared Euclidean distance to their best nodes (the figure
        ``kartlo-inspect`` reports); NaN without rows.

        Every value of ``X`` must be a finite number. The distances are summed in row order,
        so the figure is the same for any number of threads.
        """
        return float(self._measure(X, None, 0, threads)["quantization_error"])

    def topographic_error(self, X: npt.ArrayLike, *, threads: Optional[int] = None) -> float:
        """The share of rows whose second-best node is not a grid neighbour of their best;
        NaN without rows or on a map of one node.

        Best and second-best nodes are found exactly (of equal distances, the lower node
        first).
        """
        return float(self._measure(X, None, 0, threads)["topographic_error"])

    def hits(self, X: npt.ArrayLike, *, threads: Optional[int] = None) -> npt.NDArray[np.int64]:
        """How many rows each node is the best node of: an int64 array of shape ``grid``."""
        return self._measure(X, None, 0, threads)["hits"].reshape(self.grid)

    def umatrix(self) -> npt.NDArray[np.float64]:
        """The U-matrix: per node, the mean Euclidean distance from its weights to its grid
        neighbours' (NaN for a node without neighbours); an array of shape ``grid``."""
        return _core.umatrix(self._flat(), list(self.grid)).reshape(self.grid)

    def clusters(self, k: Union[int, str]) -> npt.NDArray[np.int32]:
        """The nodes grouped into ``k`` clusters (as ``kartlo-inspect --clusters`` groups them):
        an int32 array of shape ``grid``, clusters numbered from 0 in the order of their lowest
        node.

        Ward's agglomerative method on the weights, merging only clusters that touch on the
        grid, so that each cluster is a connected region; of equal costs, the merge of lower
        nodes first, so the result is the same on every run. ``k="auto"`` picks ``k`` from 2
        to min(20, nodes // 2) by the least Davies-Bouldin index.
        """
        if isinstance(k, str):
            if k != "auto":
                raise ValueError(f'k must be a number of clusters or "auto", not {k!r}')
            count = 0
        else:
            count = _as_int(k, "k")
            if not 1 <= count <= self.nodes:
                raise ValueError(f"k must be from 1 to the map's {self.nodes} nodes, not {count}")
        clusters, _ = _core.node_clusters(self._flat(), list(self.grid), count)
        return clusters.reshape(self.grid)

    def label_map(
        self,
        X: npt.ArrayLike,
        labels: Iterable[Optional[Hashable]],
        *,
        share: bool = False,
        threads: Optional[int] = None,
    ) -> Union[np.ndarray, Tuple[np.ndarray, npt.NDArray[np.float64]]]:
        """Each node's label: the label most of its rows carry (of equal counts, the label
        that comes first in ``labels``), or None for a node without labelled rows.

        ``labels`` gives one label per row of ``X``: any hashable value (str, int, ...);
        None or NaN for a row without one. Returns an object array of shape ``grid``; with
        ``share=True``, also the share of the node's labelled rows that carry its label (a
        float array of shape ``grid``, NaN for a node without labelled rows).
        """
        rows = _as_rows(X, self.inputs)
        labels = list(labels)
        if len(labels) != rows.shape[0]:
            raise ValueError(
                f"labels must give one label per row of X: {len(labels)} labels, {rows.shape[0]} rows"
            )
        numbers = np.empty(rows.shape[0], dtype=np.int32)
        names: list = []
        number_of: dict = {}
        for k, label in enumerate(labels):
            if label is None or (isinstance(label, float) and math.isnan(label)):
                numbers[k] = -1
                continue
            number = number_of.setdefault(label, len(names))
            if number == len(names):
                names.append(label)
            numbers[k] = number
        found = self._measure(rows, numbers, len(names), threads)
        result = np.empty(self.nodes, dtype=object)
        for node, number in enumerate(found["label"]):
            result[node] = names[number] if number >= 0 else None
        result = result.reshape(self.grid)
        if not share:
            return result
        total = found["label_total"]
        with np.errstate(invalid="ignore", divide="ignore"):
            shares = np.where(total > 0, found["label_count"] / np.maximum(total, 1), np.nan)
        return result, shares.reshape(self.grid)


# --- Training ---------------------------------------------------------------------------------


def train(
    X: npt.ArrayLike,
    grid: Grid,
    *,
    epochs: int = 10,
    mode: str = "batch",
    neighbourhood: str = "gaussian",
    radius: Optional[Schedule] = None,
    rate: Optional[Schedule] = None,
    init: str = "linear",
    seed: int = 1,
    threads: Optional[int] = None,
) -> Map:
    """Trains a map on the rows of ``X`` (shape ``(n, inputs)``), as ``kartlo-train`` does
    with the same options, and returns it.

    The map is the same to the byte as ``kartlo-train``'s for the same rows, options and
    seed, on any number of threads: ``train(X, (20, 20), mode="online", seed=7)`` is
    ``kartlo-train DATA -o MAP --grid 20x20 --mode online --seed 7``.

    - ``grid``: the sizes, one per dimension: ``(20, 20)``, ``(8, 8, 4)``.
    - ``mode``: "batch" (each epoch moves every node to the neighbourhood-weighted mean of
      the rows) or "online" (one row at a time, in a fresh seeded order each epoch).
    - ``epochs``: passes over the rows.
    - ``neighbourhood``: "gaussian" or "bubble".
    - ``radius``: START or (START, END), moving linearly over the epochs (batch) or steps
      (online); by default from half the largest grid size (at least 1) down to 1. START
      alone ends at 1 (or at START, if that is smaller).
    - ``rate``: online only, the learning rate START or (START, END), each above 0 and at
      most 1; by default (0.05, 0.01). START alone ends at 0.01 (or at START).
    - ``init``: "linear" (along the data's principal directions) or "random".
    - ``seed``: seeds the random start and the online row orders (0 to 2**64 - 1).
    - ``threads``: by default one per processor this process may run on, at most
      ``KARTLO_THREADS``; it changes the speed, never the map.

    A value that is NaN or infinite is missing: the row is measured, and moves the map, on
    the values it has; a row with none is left out with a ``RuntimeWarning``.
    """
    sizes = _as_grid(grid)
    array = _as_array(X, "X")
    if array.ndim != 2 or array.shape[1] < 1:
        raise ValueError(f"X must be a 2-D array of rows (n, inputs); got shape {array.shape}")
    if array.shape[0] < 1:
        raise ValueError("X has no rows to train on")
    rows = np.ascontiguousarray(array, dtype=np.float64)
    mode = _choice(mode, "mode", ("batch", "online"))
    neighbourhood = _choice(neighbourhood, "neighbourhood", ("gaussian", "bubble"))
    init = _choice(init, "init", ("linear", "random"))
    epochs = _as_int(epochs, "epochs")
    if not 1 <= epochs <= 1_000_000:
        raise ValueError(f"epochs must be from 1 to 1000000, not {epochs}")
    seed = _as_int(seed, "seed")
    if not 0 <= seed < 2**64:
        raise ValueError(f"seed must be from 0 to 2**64 - 1, not {seed}")
    if radius is None:
        radius_pair = (max(1.0, max(sizes) / 2.0), _RADIUS_END)
    else:
        radius_pair = _schedule(radius, "radius", _RADIUS_END, _MOST_RADIUS)
    if rate is not None and mode != "online":
        raise ValueError("rate: only online training has a learning rate")
    rate_pair = _RATE if rate is None else _schedule(rate, "rate", _RATE[1], 1.0)
    weights, unplaced = _core.train(
        rows, list(sizes), mode, init, neighbourhood, epochs, radius_pair[0], radius_pair[1],
        rate_pair[0], rate_pair[1], seed, _threads(threads, _core.default_threads()),
    )
    if unplaced > 0:
        warnings.warn(
            f"{unplaced} {'row was' if unplaced == 1 else 'rows were'} left out: no value, or "
            "values too large to measure",
            RuntimeWarning,
            stacklevel=2,
        )
    return Map(weights.reshape(sizes + (rows.shape[1],)))
