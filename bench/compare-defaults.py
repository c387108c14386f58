#!/usr/bin/env python3
"""Compares kartlo-train's maps with R kohonen's default maps on the same data and grids.

    bench/compare-defaults.py [BUILD_DIR] [-- KARTLO-TRAIN OPTIONS...]

For iris (6 x 6), the 8 x 8 digits, the standardised wines table and the standardised breast
cancer table (10 x 10; all three from scikit-learn's bundled sets), trains a map with kartlo-train (its defaults, or the options
given after --) and with R kohonen's som() at its defaults (rectangular grid), then measures
both maps with kartlo-inspect on the same rows: the quantisation error, the topographic
error, and the share of rows that carry their node's majority label. Prints a Markdown table.
Needs Rscript with the kohonen package (Debian: r-base-core, r-cran-kohonen) and python3-sklearn.
"""

import csv
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from sklearn.datasets import load_breast_cancer, load_digits, load_wine

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = sys.argv[1:]
options = []
if "--" in args:
    options = args[args.index("--") + 1:]
    args = args[: args.index("--")]
build = args[0] if args else os.path.join(root, "build", "release")


def program(name):
    return os.path.join(build, name)


def data_sets():
    with open(os.path.join(root, "data", "iris.csv"), newline="") as file:
        rows = list(csv.reader(file))[1:]
    yield "iris", (6, 6), np.array([[float(v) for v in r[:4]] for r in rows]), [r[4] for r in rows]
    digits = load_digits()
    yield "digits", (10, 10), digits.data, [str(t) for t in digits.target]
    wine = load_wine()
    z = (wine.data - wine.data.mean(axis=0)) / wine.data.std(axis=0)
    yield "wines (standardised)", (10, 10), z, ["class_%d" % t for t in wine.target]
    cancer = load_breast_cancer()
    z = (cancer.data - cancer.data.mean(axis=0)) / cancer.data.std(axis=0)
    yield "breast cancer (standardised)", (10, 10), z, [str(t) for t in cancer.target]


def write_csv(path, X, labels):
    with open(path, "w", newline="") as file:
        out = csv.writer(file)
        out.writerow(["v%d" % k for k in range(X.shape[1])] + ["label"])
        for row, label in zip(X, labels):
            out.writerow([repr(float(v)) for v in row] + [label])


def measure(net, data):
    report = json.loads(subprocess.run([program("kartlo-inspect"), net, data, "--label", "label", "--format", "json"],
                                       check=True, capture_output=True, text=True).stdout)
    return report["quantisation_error"], report["topographic_error"], report["label_agreement"]


R_SOM = """
library(kohonen)
set.seed(1)
x <- as.matrix(read.csv(commandArgs(TRUE)[1])[, -ncol(read.csv(commandArgs(TRUE)[1]))])
rows <- as.integer(commandArgs(TRUE)[3]); cols <- as.integer(commandArgs(TRUE)[4])
m <- som(x, grid = somgrid(cols, rows, "rectangular"))
write.table(m$codes[[1]], commandArgs(TRUE)[2], sep = " ", row.names = FALSE, col.names = FALSE)
"""


def kohonen_map(scratch, data, grid, inputs):
    codes = os.path.join(scratch, "codes.txt")
    script = os.path.join(scratch, "som.R")
    with open(script, "w") as file:
        file.write(R_SOM)
    subprocess.run(["Rscript", script, data, codes, str(grid[0]), str(grid[1])], check=True, capture_output=True)
    # kohonen numbers units with x (the column) fastest, as a SOM_PAK codebook does.
    cod = os.path.join(scratch, "kohonen.cod")
    with open(codes) as src, open(cod, "w") as dst:
        dst.write("%d rect %d %d bubble\n" % (inputs, grid[1], grid[0]))
        dst.write(src.read())
    net = os.path.join(scratch, "kohonen.net")
    subprocess.run([program("kartlo-convert"), cod, net], check=True, capture_output=True)
    return net


def main():
    print("| data | grid | map | quantisation error | topographic error | rows with their node's label |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="kartlo-defaults.") as scratch:
        for name, grid, X, labels in data_sets():
            data = os.path.join(scratch, "data.csv")
            write_csv(data, X, labels)
            net = os.path.join(scratch, "kartlo.net")
            subprocess.run([program("kartlo-train"), data, "-o", net, "--grid", "%dx%d" % grid, "--label", "label"] + options,
                           check=True, capture_output=True)
            size = "%d x %d" % grid
            described = "kartlo-train " + (" ".join(options) if options else "defaults")
            for who, path in ((described, net), ("R kohonen defaults", kohonen_map(scratch, data, grid, X.shape[1]))):
                qe, te, share = measure(path, data)
                print("| %s | %s | %s | %.4g | %.3f | %.1f%% |" % (name, size, who, qe, te, 100 * share))


if __name__ == "__main__":
    main()
