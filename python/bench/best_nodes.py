"""kartlo's best_nodes against numpy, in one run: 200,000 rows of 64 values near the nodes of
a 40 x 40 map (the "wide" case of bench/run-e2e.sh, generated here with numpy).

    python3 python/bench/best_nodes.py [--rows N] [--threads N]

Three mappings of the same rows:

- numpy's exact mapping, one row at a time: every node's squared distance summed in input
  order (the weights held input-major, so that numpy's sum runs along the inputs one at a
  time) and the first minimum. This is the exact reference: its winners are those of the
  plain loop.
- numpy's matrix-product form, in blocks of rows: |x|^2 - 2 x.w + |w|^2 and the first
  minimum. Fast, but rounded differently, so near-ties may go to another node.
- kartlo's Map.best_nodes on every core (or --threads).

Prints each one's time, the ratios and the number of rows on which each disagrees with the
exact reference.
"""

import argparse
import time

import numpy as np

import kartlo


def wide_case(rows: int, side: int = 40, inputs: int = 64, seed: int = 20240611):
    """A trained-looking map (neighbouring nodes alike) and rows lying near its nodes."""
    rng = np.random.default_rng(seed)
    u = np.linspace(0.0, 1.0, side)[:, None, None]
    v = np.linspace(0.0, 1.0, side)[None, :, None]
    slope_u, slope_v = rng.random(inputs) - 0.5, rng.random(inputs) - 0.5
    wave, freq_u, freq_v, phase = (0.2 * rng.random(inputs), 1.5 * rng.random(inputs),
                                   1.5 * rng.random(inputs), rng.random(inputs))
    weights = (0.5 + slope_u * (u - 0.5) + slope_v * (v - 0.5)
               + wave * np.sin(2 * np.pi * (freq_u * u + freq_v * v + phase)))
    weights += rng.normal(0.0, 0.01, weights.shape)
    nodes = weights.reshape(-1, inputs)
    X = nodes[rng.integers(0, nodes.shape[0], rows)] + rng.normal(0.0, 0.02, (rows, inputs))
    return weights, X


def numpy_exact(W: np.ndarray, X: np.ndarray) -> np.ndarray:
    """One row at a time: input-order sums (a sum over axis 0 adds row after row), first
    minimum."""
    WT = np.ascontiguousarray(W.T)
    best = np.empty(X.shape[0], dtype=np.int64)
    for r in range(X.shape[0]):
        diff = X[r][:, None] - WT
        best[r] = np.argmin((diff * diff).sum(axis=0))
    return best


def numpy_matrix_product(W: np.ndarray, X: np.ndarray, block: int = 8192) -> np.ndarray:
    """|x|^2 - 2 x.w + |w|^2 in blocks of rows, first minimum."""
    w2 = (W * W).sum(axis=1)
    best = np.empty(X.shape[0], dtype=np.int64)
    for start in range(0, X.shape[0], block):
        x = X[start:start + block]
        d = (x * x).sum(axis=1)[:, None] - 2.0 * (x @ W.T) + w2[None, :]
        best[start:start + block] = np.argmin(d, axis=1)
    return best


def blas_libraries() -> str:
    """The BLAS libraries numpy has loaded (Linux), which decide the matrix product's speed."""
    np.ones((2, 2)) @ np.ones((2, 2))
    try:
        with open("/proc/self/maps") as maps:
            paths = {line.split()[-1] for line in maps if "blas" in line.lower() and "/" in line}
    except OSError:
        return "unknown"
    return ", ".join(sorted(paths)) or "unknown"


def timed(run):
    start = time.perf_counter()
    result = run()
    return result, time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args()

    weights, X = wide_case(args.rows)
    som = kartlo.Map.from_weights(weights)
    W = som.weights.reshape(som.nodes, som.inputs)
    print(f"{X.shape[0]} rows of {X.shape[1]} values, a {som.grid[0]} x {som.grid[1]} map; "
          f"kartlo {kartlo.__version__}, numpy {np.__version__}; BLAS: {blas_libraries()}")

    som.best_nodes(X[:1000], threads=args.threads)  # builds the map's search once
    found, kartlo_seconds = timed(lambda: som.best_nodes(X, threads=args.threads))
    product, product_seconds = timed(lambda: numpy_matrix_product(W, X))
    exact, exact_seconds = timed(lambda: numpy_exact(W, X))

    print(f"{'mapping':<28}{'seconds':>10}{'kartlo faster':>16}{'disagreements':>16}")
    for name, seconds, result in (
        ("numpy exact, row by row", exact_seconds, exact),
        ("numpy matrix product", product_seconds, product),
        ("kartlo best_nodes", kartlo_seconds, found),
    ):
        print(f"{name:<28}{seconds:>10.3f}{seconds / kartlo_seconds:>15.1f}x"
              f"{int((result != exact).sum()):>16}")


if __name__ == "__main__":
    main()
