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
program writes. Arrays of other dtypes and layouts are converted to C-contiguous float64 once
(float32 rows given to ``best_nodes`` and ``coordinates`` a block at a time, with the same
winners); what cannot be converted is refused with a ``TypeError`` or ``ValueError``. The library's own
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
_RADIUS_END = 0.5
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


def _as_rows(X: npt.ArrayLike, inputs: int, float32: bool = False) -> np.ndarray:
    """X as rows of `inputs` values: C-contiguous float64, converted at most once (with
    `float32`, float32 rows stay float32: the search converts them a block at a time)."""
    array = _as_array(X, "X")
    if array.ndim != 2:
        hint = "; use X.reshape(1, -1) for a single row" if array.ndim == 1 else ""
        raise ValueError(
            f"X must be a 2-D array of rows, (n, {inputs}); got shape {array.shape}{hint}"
        )
    if array.shape[1] != inputs:
        raise ValueError(f"X has {array.shape[1]} columns but the map has {inputs} inputs")
    if float32 and array.dtype == np.float32:
        return np.ascontiguousarray(array)
    return np.ascontiguousarray(array, dtype=np.float64)


def _path(path: Union[str, bytes, "os.PathLike"]) -> str:
    """A file name as text; a name with a NUL byte, which no file can have, is refused."""
    name = os.fsdecode(os.fspath(path))
    if "\0" in name:
        raise ValueError("embedded null byte")
    return name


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
    """A self-organising map: nodes on a grid, each with a weight vector.

    ``weights`` has the shape ``grid + (inputs,)``: on a 2-D grid, ``weights[i, j]`` is the
    weight vector of the node at grid position (i, j). Nodes are numbered row-major, the last
    grid dimension varying fastest (as ``numpy.ravel_multi_index`` numbers them):
    ``best_nodes`` returns these numbers, ``coordinates`` the grid positions.

    ``lattice`` is "rectangular" or "hexagonal" (a 2-D grid: node (x, y), x the first
    coordinate, sits at (x + 0.5 * (y % 2), y * sqrt(3) / 2), as SOM_PAK lays it), and
    ``topology`` "flat" or "toroidal" (every edge joined to the opposite one; a hexagonal
    torus has an even number of rows, ``grid[1]``). Two nodes are grid neighbours when their
    positions are 1 apart, the shorter way round on a torus: the measures and the U-matrix use
    them.

    Make one with :func:`kartlo.train`, :meth:`Map.load` or :meth:`Map.from_weights`
    (``Map(weights, grid)`` is the same). The map reads its weights at every call, so a
    change made to ``weights`` in place takes effect at the next call.
    """

    __slots__ = ("_weights", "_searcher", "_records", "_lattice", "_topology")

    def __init__(
        self,
        weights: npt.ArrayLike,
        grid: Optional[Grid] = None,
        *,
        lattice: str = "rectangular",
        topology: str = "flat",
    ) -> None:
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
        self._lattice = _choice(lattice, "lattice", ("rectangular", "hexagonal"))
        self._topology = _choice(topology, "topology", ("flat", "toroidal"))
        problem = _core.shape_problem(list(array.shape[:-1]), self._lattice, self._topology)
        if problem:
            raise ValueError(problem)
        self._weights = np.ascontiguousarray(array, dtype=np.float64)
        # The searches built for these weights, kept from call to call.
        self._searcher = _core.Searcher()
        # What the map remembers of its data (a dict as _core.read_map gives it), or None.
        self._records = None

    @classmethod
    def from_weights(
        cls,
        weights: npt.ArrayLike,
        grid: Optional[Grid] = None,
        *,
        lattice: str = "rectangular",
        topology: str = "flat",
    ) -> "Map":
        """A map of the given weights: an array of shape ``grid + (inputs,)``, or
        ``(nodes, inputs)`` with the grid given.

        A C-contiguous float64 array is used as it is, without a copy (``map.weights`` is then
        a view of it, and a change to either is a change to both); any other array of real
        numbers is converted once. Weights that are NaN or infinite make their node one that
        never wins.
        """
        return cls(weights, grid, lattice=lattice, topology=topology)

    @classmethod
    def load(cls, path: Union[str, "os.PathLike[str]"]) -> "Map":
        """Reads a map from a network file (as ``kartlo-train`` writes) or a SOM_PAK codebook
        (``.cod``), told by its content.

        A codebook's line ``y * xdim + x`` is the node at grid position (x, y): the grid is
        ``(xdim, ydim)``, and a ``hexa`` codebook's lattice hexagonal. A network file's lattice
        and topology are those it records (rectangular and flat when it records none).

        Raises ``OSError`` for a file that cannot be read, :class:`kartlo.Error` for one that
        holds no map (the message names the file and, for a codebook, the line).
        """
        name = _path(path)
        with open(name, "rb") as file:
            data = file.read()
        grid, weights, _, _, records = _core.read_map(data, name)
        result = cls(
            weights.reshape(tuple(grid) + (weights.shape[1],)),
            lattice=records["lattice"],
            topology=records["topology"],
        )
        result._records = records
        return result

    def save(
        self,
        path: Union[str, "os.PathLike[str]"],
        format: Optional[str] = None,
        *,
        exact: bool = True,
        topology: Optional[str] = None,
        neighbourhood: str = "gaussian",
    ) -> None:
        """Writes the map as a network file (``format="network"``) or a SOM_PAK codebook
        (``format="codebook"``, the default for a name ending in ``.cod``).

        The file appears whole or not at all: a failed write leaves an existing file as it
        was. A network file keeps every weight exactly (each in the fewest digits that read
        back to it); ``exact=False`` writes fifteen significant digits instead, the text
        ``kartlo-train`` writes for the same map. A codebook holds a grid of one or two
        dimensions, every weight exactly, and names ``topology`` ("rect" or "hexa"; by default
        the map's lattice) and ``neighbourhood`` in its header; it cannot say that a map is
        toroidal (a ``UserWarning`` says so). A network file records the map's lattice and
        topology. Raises ``OSError`` for a file that cannot be written.
        """
        name = _path(path)
        if format is None:
            format = "codebook" if name.lower().endswith(".cod") else "network"
        _choice(format, "format", ("network", "codebook"))
        if topology is None:
            topology = "hexa" if self._lattice == "hexagonal" else "rect"
        _choice(topology, "topology", ("rect", "hexa"))
        if format == "codebook" and self._topology == "toroidal":
            warnings.warn(
                f"{name}: the toroidal topology is not kept: a codebook cannot say that the "
                "map's edges meet",
                UserWarning,
                stacklevel=2,
            )
        if not neighbourhood or any(c.isspace() for c in neighbourhood):
            raise ValueError(f"neighbourhood must be one word such as 'gaussian', not {neighbourhood!r}")
        _core.write_map(
            name, list(self.grid), self._flat(), format == "codebook", bool(exact), topology,
            neighbourhood, self._shaped_records(),
        )

    # --- What it is -----------------------------------------------------------------------

    @property
    def weights(self) -> np.ndarray:
        """The weights, shape ``grid + (inputs,)``, float64 (the map's own array, no copy)."""
        return self._weights

    @property
    def lattice(self) -> str:
        """The grid's lattice: "rectangular" or "hexagonal"."""
        return self._lattice

    @property
    def topology(self) -> str:
        """The grid's topology: "flat" or "toroidal"."""
        return self._topology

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

    @property
    def columns(self) -> Optional[Tuple[str, ...]]:
        """The names of the input columns the map was trained on (from a DataFrame's columns
        or a CSV header line), or None for unnamed data."""
        if self._records is None or not self._records["columns"]:
            return None
        return tuple(self._records["columns"])

    @property
    def scaling(self) -> Optional[dict]:
        """How rows are scaled before the search, or None: ``{"method": "zscore" or "range",
        "offset": array, "divisor": array}``; a row's value x in column j is searched for as
        ``(x - offset[j]) / divisor[j]``. The weights are in these scaled units."""
        if self._records is None or self._records["scaling"] == "none":
            return None
        return {
            "method": self._records["scaling"],
            "offset": np.array(self._records["offsets"], dtype=np.float64),
            "divisor": np.array(self._records["divisors"], dtype=np.float64),
        }

    def _has_scaling(self) -> bool:
        return self._records is not None and bool(self._records["offsets"])

    def _scaled(self, rows: np.ndarray) -> np.ndarray:
        """The rows as the map's scaling makes them: one subtraction, then one division, the
        doubles the programs compute."""
        if not self._has_scaling():
            return rows
        offset = np.array(self._records["offsets"], dtype=np.float64)
        divisor = np.array(self._records["divisors"], dtype=np.float64)
        return np.ascontiguousarray((rows - offset) / divisor)

    def _shaped_records(self) -> Optional[dict]:
        """The records a file written of this map holds: its own, with its lattice and
        topology; None for a rectangular flat map without any."""
        if self._records is None and self._lattice == "rectangular" and self._topology == "flat":
            return None
        records = dict(self._records) if self._records is not None else {
            "scaling": "none", "offsets": [], "divisors": [], "columns": [], "labels": [],
            "counts": [],
        }
        records["lattice"] = self._lattice
        records["topology"] = self._topology
        return records

    def __reduce__(self):
        return (_rebuild_map, (self._weights, self._lattice, self._topology, self._records))

    def __repr__(self) -> str:
        shape = "" if self._lattice == "rectangular" else f", lattice={self._lattice!r}"
        shape += "" if self._topology == "flat" else f", topology={self._topology!r}"
        return f"kartlo.Map(grid={self.grid}, inputs={self.inputs}{shape})"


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

        float32 rows are converted to float64 a block at a time, not copied whole; the
        winners are those of the rows' float64 values. Calls on one map from several Python
        threads run at once (with ``missing="skip"`` they take turns: that search learns the
        rows' patterns of present values as it goes). Ctrl-C ends a long call with
        ``KeyboardInterrupt``.
        """
        # Scaled rows are worked out in doubles; unscaled float32 rows go a block at a time.
        rows = _as_rows(X, self.inputs, float32=not self._has_scaling())
        rows = self._scaled(rows)
        skip = _choice(missing, "missing", ("error", "skip")) == "skip"
        return self._searcher.best_nodes(self._flat(), rows, skip, _threads(threads, 0))

    @property
    def labels(self) -> Optional[Tuple[str, ...]]:
        """The labels whose counts per node the map records (trained with labels), or None."""
        if self._records is None or not self._records["labels"]:
            return None
        return tuple(self._records["labels"])

    def label_counts(self) -> npt.NDArray[np.int64]:
        """How many training rows of each label each node won: shape ``(nodes, labels)``."""
        labels = self.labels or ()
        counts = np.zeros((self.nodes, len(labels)), dtype=np.int64)
        flat = self._records["counts"] if self._records is not None else []
        for k in range(0, len(flat), 3):
            counts[flat[k], flat[k + 1]] = flat[k + 2]
        return counts

    def predict(
        self, X: npt.ArrayLike, missing: str = "error", *, threads: Optional[int] = None
    ) -> np.ndarray:
        """The label predicted for every row, as ``kartlo-map --predict`` gives it: the
        majority label of the rows its best node won in training (of equal counts the label
        seen first), or for a node that won no labelled row that of the node nearest to it in
        weight space that did. An array of label texts (None for a row without a node).
        Raises ``ValueError`` for a map that records no labels."""
        if self.labels is None:
            raise ValueError("the map records no labels: train it with labels (kartlo-train --label)")
        counts = self.label_counts()
        labelled = np.flatnonzero(counts.sum(axis=1) > 0)
        majority = counts.argmax(axis=1)
        flat = self._flat()
        source = np.empty(self.nodes, dtype=np.int64)
        for i in range(self.nodes):
            if counts[i].sum() > 0:
                source[i] = i
                continue
            # Squared distances summed in input order; the lowest node on ties.
            d = np.zeros(labelled.shape[0])
            for j in range(self.inputs):
                d += (flat[i, j] - flat[labelled, j]) ** 2
            source[i] = labelled[int(np.argmin(d))]
        names = np.array(self.labels + (None,), dtype=object)
        nodes = self.best_nodes(X, missing, threads=threads)
        picked = np.where(nodes >= 0, majority[source[np.where(nodes >= 0, nodes, 0)]], len(self.labels))
        return names[picked]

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
        rows = self._scaled(_as_rows(X, self.inputs))
        return _core.measure(
            self._flat(), list(self.grid), rows, labels, label_count, _threads(threads, 0),
            self._lattice, self._topology,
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
        return _core.umatrix(
            self._flat(), list(self.grid), self._lattice, self._topology
        ).reshape(self.grid)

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


def _rebuild_map(
    weights: np.ndarray,
    lattice: str = "rectangular",
    topology: str = "flat",
    records: Optional[dict] = None,
) -> Map:
    """A pickled map again."""
    result = Map(weights, lattice=lattice, topology=topology)
    result._records = records
    return result


# --- Training ---------------------------------------------------------------------------------


def train(
    X: npt.ArrayLike,
    grid: Optional[Grid] = None,
    *,
    epochs: int = 200,
    mode: str = "batch",
    neighbourhood: str = "gaussian",
    radius: Optional[Schedule] = None,
    rate: Optional[Schedule] = None,
    init: Union[str, "Map", "os.PathLike[str]"] = "linear",
    seed: int = 1,
    threads: Optional[int] = None,
    scale: str = "none",
    lattice: str = "rectangular",
    topology: str = "flat",
) -> Map:
    """Trains a map on the rows of ``X`` (shape ``(n, inputs)``), as ``kartlo-train`` does
    with the same options, and returns it.

    The map is the same to the byte as ``kartlo-train``'s for the same rows, options and
    seed, on any number of threads: ``train(X, (20, 20), mode="online", seed=7)`` is
    ``kartlo-train DATA -o MAP --grid 20x20 --mode online --seed 7``.

    - ``grid``: the sizes, one per dimension: ``(20, 20)``, ``(8, 8, 4)``.
    - ``lattice``: "rectangular" or "hexagonal" (a 2-D grid), ``topology``: "flat" or
      "toroidal" (a hexagonal torus needs an even ``grid[1]``); see :class:`Map`.
    - ``mode``: "batch" (each epoch moves every node to the neighbourhood-weighted mean of
      the rows) or "online" (one row at a time, in a fresh seeded order each epoch).
    - ``epochs``: passes over the rows.
    - ``neighbourhood``: "gaussian" or "bubble".
    - ``radius``: START or (START, END), moving linearly over the epochs (batch) or steps
      (online); by default from half the largest grid size (at least 1) down to 0.5. START
      alone ends at 0.5 (or at START, if that is smaller).
    - ``rate``: online only, the learning rate START or (START, END), each above 0 and at
      most 1; by default (0.05, 0.01). START alone ends at 0.01 (or at START).
    - ``init``: "linear" (along the data's principal directions), "random", or a map to
      start from (a :class:`Map`, or the path of a map file): its grid, scaling and column
      names are kept, and a ``grid`` or ``scale`` that differs is refused.
    - ``seed``: seeds the random start and the online row orders (0 to 2**64 - 1).
    - ``threads``: by default one per processor this process may run on, at most
      ``KARTLO_THREADS``; it changes the speed, never the map.
    - ``scale``: "none", "zscore" (each column less its mean, over its sample standard
      deviation) or "range" (each column's minimum to 0, maximum to 1), as ``kartlo-train
      --scale``; the map records it (:attr:`Map.scaling`) and scales every row it is given.

    A DataFrame's column names become :attr:`Map.columns`. A column without any value is
    refused. A value that is NaN or infinite is missing: the row is measured, and moves the
    map, on the values it has; a row with none is left out with a ``RuntimeWarning``. Ctrl-C
    ends training with ``KeyboardInterrupt``.
    """
    start = None
    if isinstance(init, Map):
        start = init
    elif not isinstance(init, str) or (init not in ("linear", "random") and os.path.isfile(init)):
        start = Map.load(init)
    if start is not None:
        if grid is not None and _as_grid(grid) != start.grid:
            raise ValueError(f"grid {_as_grid(grid)} conflicts with the starting map's grid {start.grid}")
        start_scale = start.scaling["method"] if start.scaling else "none"
        if scale != "none" and scale != start_scale:
            raise ValueError(f"scale {scale!r} conflicts with the starting map's scaling {start_scale!r}")
        grid = start.grid
        init = "linear"
    if grid is None:
        raise ValueError("grid is needed unless init is a map")
    sizes = _as_grid(grid)
    names = [str(c) for c in X.columns] if hasattr(X, "columns") else []
    array = _as_array(X, "X")
    if array.ndim != 2 or array.shape[1] < 1:
        raise ValueError(f"X must be a 2-D array of rows (n, inputs); got shape {array.shape}")
    if array.shape[0] < 1:
        raise ValueError("X has no rows to train on")
    rows = np.ascontiguousarray(array, dtype=np.float64)
    mode = _choice(mode, "mode", ("batch", "online"))
    neighbourhood = _choice(neighbourhood, "neighbourhood", ("gaussian", "bubble"))
    init = _choice(init, "init", ("linear", "random"))
    if start is not None and start.inputs != array.shape[1]:
        raise ValueError(f"the starting map has {start.inputs} inputs, X {array.shape[1]} columns")
    # A map to start from keeps its lattice and topology.
    if start is not None:
        lattice, topology = start.lattice, start.topology
    lattice = _choice(lattice, "lattice", ("rectangular", "hexagonal"))
    topology = _choice(topology, "topology", ("flat", "toroidal"))
    problem = _core.shape_problem(list(sizes), lattice, topology)
    if problem:
        raise ValueError(problem)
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
    scale = _choice(scale, "scale", ("none", "zscore", "range"))
    # Missing values (NaN, infinities) are left out of the figures, as training leaves them.
    present, offsets, divisors, constant = _core.column_scaling(
        np.ascontiguousarray(np.where(np.isfinite(rows), rows, np.nan)),
        "none" if start is not None else scale,
    )
    if start is not None:
        # The starting map's scaling and names go on.
        scale = start.scaling["method"] if start.scaling else "none"
        offsets = list(start.scaling["offset"]) if start.scaling else []
        divisors = list(start.scaling["divisor"]) if start.scaling else []
        names = names or list(start.columns or ())
    for j, count in enumerate(present):
        if count == 0:
            name = f" ({names[j]!r})" if names else ""
            raise ValueError(f"X column {j}{name} holds no value in any row: a map cannot learn it")
    for j in constant:
        name = f" ({names[j]!r})" if names else ""
        warnings.warn(
            f"X column {j}{name} holds one value only: it is left unscaled", RuntimeWarning, stacklevel=2
        )
    if offsets:
        rows = np.ascontiguousarray((rows - np.array(offsets)) / np.array(divisors))
    weights, unplaced = _core.train(
        rows, list(sizes), mode, init, neighbourhood, epochs, radius_pair[0], radius_pair[1],
        rate_pair[0], rate_pair[1], seed, _threads(threads, _core.default_threads()),
        None if start is None else start._flat(), lattice, topology,
    )
    if unplaced > 0:
        warnings.warn(
            f"{unplaced} {'row was' if unplaced == 1 else 'rows were'} left out: no value, or "
            "values too large to measure",
            RuntimeWarning,
            stacklevel=2,
        )
    result = Map(weights.reshape(sizes + (rows.shape[1],)), lattice=lattice, topology=topology)
    if names or offsets:
        result._records = {
            "lattice": lattice, "topology": topology, "scaling": scale, "offsets": offsets,
            "divisors": divisors, "columns": names, "labels": [], "counts": [],
        }
    return result


def _restore(weights: np.ndarray, records: dict) -> Map:
    """A pickled map with its records."""
    result = Map(weights, lattice=records["lattice"], topology=records["topology"])
    result._records = records
    return result
