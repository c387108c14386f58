"""best_nodes on float32 rows against the same rows as float64, in one run: time and the
memory the call adds, for 200,000 rows of 64 values (a 40 x 40 map) and 2,000,000 rows of 8
values (a 20 x 20 map).

    python3 python/bench/float32.py [--threads N]

Three calls on the same rows, each in a process of its own so that its peak memory is its
own:

- float64: the rows as float64, searched in place (nothing converted);
- float32: the rows as float32, converted to float64 a block at a time inside the search;
- float32 copied: the rows as float32, copied whole to float64 first (X.astype(np.float64)),
  what best_nodes did before it took float32 rows.

Prints each call's seconds (the least of three) and the memory it added (the peak resident
set during the call above the resident set before it; Linux), and the ratios of float32 to
float32 copied.
"""

import argparse
import json
import subprocess
import sys

CHILD = r"""
import json, sys, time
import numpy as np
import kartlo

def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(field + ":"))

rows, inputs, side, variant, threads = json.loads(sys.argv[1])
rng = np.random.default_rng(20240611)
nodes = rng.random((side * side, inputs))
dtype = np.float64 if variant == "float64" else np.float32
X = np.empty((rows, inputs), dtype=dtype)
for start in range(0, rows, 65536):  # made a block at a time: no float64 copy of it all
    count = min(65536, rows - start)
    X[start:start + count] = nodes[rng.integers(0, side * side, count)] + rng.normal(0.0, 0.02, (count, inputs))
som = kartlo.Map(nodes.reshape(side, side, inputs))
som.best_nodes(X[:1000].astype(np.float64), threads=threads)  # builds the search
best, added = None, 0
for _ in range(3):
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak resident set starts again from the present one
    before = status("VmRSS")
    start = time.perf_counter()
    found = som.best_nodes(X.astype(np.float64) if variant == "float32 copied" else X, threads=threads)
    seconds = time.perf_counter() - start
    added = max(added, status("VmHWM") - before)
    best = seconds if best is None else min(best, seconds)
    del found
found = som.best_nodes(X, threads=threads)
print(json.dumps([best, added / 1024.0, int(found.sum())]))
"""


def run(rows, inputs, side, variant, threads):
    out = subprocess.run(
        [sys.executable, "-c", CHILD, json.dumps([rows, inputs, side, variant, threads])],
        check=True, capture_output=True, text=True,
    ).stdout
    return json.loads(out)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=None)
    args = parser.parse_args()
    print(f"{'rows x inputs':<18}{'call':<16}{'seconds':>10}{'added MiB':>12}")
    for rows, inputs, side in ((200_000, 64, 40), (2_000_000, 8, 20)):
        results = {}
        for variant in ("float64", "float32", "float32 copied"):
            seconds, mib, check = run(rows, inputs, side, variant, args.threads)
            results[variant] = (seconds, mib, check)
            print(f"{f'{rows} x {inputs}':<18}{variant:<16}{seconds:>10.3f}{mib:>12.1f}")
        new, old = results["float32"], results["float32 copied"]
        same = "same winners" if new[2] == old[2] == results["float64"][2] else "WINNERS DIFFER"
        print(f"{'':<18}float32 / copied: {new[0] / old[0]:.2f}x the time, "
              f"{new[1]:.1f} MiB against {old[1]:.1f} MiB added; {same}")


if __name__ == "__main__":
    main()
