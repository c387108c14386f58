"""Plain numpy references: what the library must give, computed the obvious way."""

import numpy as np


def squared_distances(W: np.ndarray, X: np.ndarray, present=None) -> np.ndarray:
    """(rows, nodes) squared distances, each summed term by term in input order from 0 (a
    separate multiply and add per term), over the present values only when `present` is
    given."""
    D = np.zeros((X.shape[0], W.shape[0]))
    for j in range(W.shape[1]):
        diff = X[:, j:j + 1] - W[None, :, j]
        term = diff * diff
        if present is not None:
            term = np.where(present[:, j:j + 1], term, 0.0)
        D = D + term
    return D


def first_minimum(D: np.ndarray) -> np.ndarray:
    """Per row, the first node strictly below every earlier one, from +infinity: NaN and
    infinite distances never win; -1 when none does."""
    finite = np.where(np.isnan(D), np.inf, D)
    best = np.argmin(finite, axis=1)
    best[np.isinf(finite[np.arange(D.shape[0]), best])] = -1
    return best


def best_nodes(W: np.ndarray, X: np.ndarray, present=None) -> np.ndarray:
    return first_minimum(squared_distances(W, X, present))


def best_two(W: np.ndarray, X: np.ndarray):
    """Per row, the best and second-best nodes (by distance, then index) and the best's
    distance."""
    D = squared_distances(W, X)
    order = np.lexsort((np.broadcast_to(np.arange(W.shape[0]), D.shape), D), axis=1)
    rows = np.arange(X.shape[0])
    return order[:, 0], order[:, 1], D[rows, order[:, 0]]


def adjacent(grid, a: int, b: int) -> bool:
    """One step apart along one dimension."""
    ca, cb = np.unravel_index(a, grid), np.unravel_index(b, grid)
    return sum(abs(int(p) - int(q)) for p, q in zip(ca, cb)) == 1


def data_set_text(X: np.ndarray) -> str:
    """X as a data set file; every value written so that it reads back to itself ('nan' for
    a missing one)."""
    lines = [
        "[FormatVersion = 1.0]", "", "[DataSet]", f"[Rows = {X.shape[0]}]",
        f"[Inputs = {X.shape[1]}]", "[ExpectedOutputs = 0]", "[GeneratedOutputs = 0]",
        "[Error = 0]", "", "[Data]",
    ]
    lines += [" ".join(repr(float(v)) for v in row) for row in X]
    lines += ["[~Data]", "", "[~DataSet]", ""]
    return "\n".join(lines)
