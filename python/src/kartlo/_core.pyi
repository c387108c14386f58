"""The compiled core of kartlo: map files, exact searches, measures and training.

Its functions take C-contiguous float64 arrays as they are (the package converts its
arguments once before calling them) and release the GIL while they work.
"""

from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
MAX_NODES: int

class Error(ValueError):
    """A refusal of the library: a file that holds no map, rows it cannot map, parameters it
    cannot train with. The message says what and where."""

def default_threads() -> int:
    """The threads work uses unless told otherwise: one per processor this process may run
    on, at most KARTLO_THREADS."""

def read_map(
    data: bytes, name: str
) -> Tuple[Tuple[int, ...], npt.NDArray[np.float64], str, str, Dict[str, Any]]:
    """(grid, weights as nodes x inputs, format name, codebook topology, records) of a network
    file or SOM_PAK codebook held in `data`; refusals name the file `name`. The records: a
    dict of lattice, topology, scaling, offsets, divisors, columns, labels and counts (node,
    label, count triples, flat)."""

def write_map(
    path: str,
    grid: List[int],
    weights: npt.NDArray[np.float64],
    codebook: bool,
    exact: bool,
    topology: str,
    neighbourhood: str,
    records: Optional[Dict[str, Any]] = None,
) -> None:
    """Writes a network file (with its records) or a codebook whole or not at all (OSError
    when it cannot)."""

def column_scaling(
    rows: npt.NDArray[np.float64], kind: str
) -> Tuple[List[int], List[float], List[float], List[int]]:
    """(values per column, offsets, divisors, constant columns) as kartlo-train finds them."""

def shape_problem(grid: List[int], lattice: str, topology: str) -> str:
    """Why the sizes make no grid of the lattice and topology ('' when they do)."""

class Searcher:
    """The searches of one map, kept from call to call and rebuilt when the weights change."""

    def __init__(self) -> None: ...
    def best_nodes(
        self,
        weights: npt.NDArray[np.float64],
        rows: Union[npt.NDArray[np.float64], npt.NDArray[np.float32]],
        skip_missing: bool,
        threads: int,
    ) -> npt.NDArray[np.int64]:
        """Every row's best node by the exact search (-1: a row without values); the rows
        float64 or float32, C-contiguous."""

def measure(
    weights: npt.NDArray[np.float64],
    grid: List[int],
    rows: npt.NDArray[np.float64],
    labels: Optional[npt.NDArray[np.int32]],
    label_count: int,
    threads: int,
    lattice: str = ...,
    topology: str = ...,
) -> dict:
    """quantization_error, topographic_error, hits and, with labels, label, label_count and
    label_total per node."""

def umatrix(
    weights: npt.NDArray[np.float64], grid: List[int], lattice: str = ..., topology: str = ...
) -> npt.NDArray[np.float64]:
    """Per node, the mean distance to its grid neighbours' weights."""

def node_clusters(
    weights: npt.NDArray[np.float64], grid: List[int], count: int
) -> Tuple[npt.NDArray[np.int32], List[Tuple[int, float]]]:
    """(cluster per node, [(count, Davies-Bouldin index)]); count 0 picks the count."""

def train(
    rows: npt.NDArray[np.float64],
    grid: List[int],
    mode: str,
    init: str,
    neighbourhood: str,
    epochs: int,
    radius_start: float,
    radius_end: float,
    rate_start: float,
    rate_end: float,
    seed: int,
    threads: int,
    start: Optional[npt.NDArray[np.float64]] = None,
    lattice: str = ...,
    topology: str = ...,
) -> Tuple[npt.NDArray[np.float64], int]:
    """(weights as nodes x inputs, rows left out) of a trained map."""
