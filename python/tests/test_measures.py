"""The map's measures against plain numpy: quantization and topographic error, hits, U-matrix,
label map."""

import csv
import math

import numpy as np
import pytest

import kartlo
import reference


def tied_case(rng, grid, inputs, rows=1500):
    nodes = int(np.prod(grid))
    W = rng.integers(0, 3, (nodes, inputs)).astype(float)
    W[rng.integers(0, nodes, nodes // 3)] = W[rng.integers(0, nodes, nodes // 3)]
    X = rng.integers(0, 5, (rows, inputs)) / 2.0
    X[: rows // 3] += rng.normal(0.0, 0.05, (rows // 3, inputs))
    return W.reshape(tuple(grid) + (inputs,)), X


@pytest.mark.parametrize("grid,inputs", [((9,), 2), ((6, 5), 3), ((20, 20), 8), ((3, 4, 2), 4)])
def test_measures_are_the_plain_ones(rng, grid, inputs):
    weights, X = tied_case(rng, grid, inputs)
    W = weights.reshape(-1, inputs)
    som = kartlo.Map(weights)
    best, second, distance = reference.best_two(W, X)
    total = 0.0
    for d in distance:  # row order
        total += d
    for threads in (1, 2):
        assert som.quantization_error(X, threads=threads) == total / X.shape[0]
        errors = sum(not reference.adjacent(grid, b, s) for b, s in zip(best, second))
        assert som.topographic_error(X, threads=threads) == errors / X.shape[0]
        hits = som.hits(X, threads=threads)
        assert hits.dtype == np.int64
        np.testing.assert_array_equal(hits, np.bincount(best, minlength=W.shape[0]).reshape(grid))


@pytest.mark.parametrize("grid", [(1,), (7,), (4, 3), (3, 2, 2)])
def test_the_umatrix_is_the_mean_distance_to_the_grid_neighbours(rng, grid):
    som = kartlo.Map(rng.random(grid + (5,)))
    W = som.weights.reshape(som.nodes, 5)
    expected = np.empty(som.nodes)
    for a in range(som.nodes):
        around = [b for b in range(som.nodes) if reference.adjacent(grid, a, b)]
        total = 0.0
        for b in around:
            squares = 0.0
            for j in range(5):
                squares += (W[a, j] - W[b, j]) * (W[a, j] - W[b, j])
            total += math.sqrt(squares)
        expected[a] = total / len(around) if around else np.nan
    np.testing.assert_array_equal(som.umatrix(), expected.reshape(grid))


def test_the_label_map_takes_the_most_frequent_label_and_the_first_on_ties(rng):
    weights, X = tied_case(rng, (8, 8), 3, rows=2000)
    kinds = ["red", "green", 7, ("a", 1)]
    labels = [kinds[k] for k in rng.integers(0, len(kinds), X.shape[0])]
    for k in range(0, X.shape[0], 11):
        labels[k] = None if k % 2 else float("nan")
    som = kartlo.Map(weights)
    best = reference.best_nodes(weights.reshape(-1, 3), X)
    first = {}
    for label in labels:
        if label is not None and label == label:
            first.setdefault(label, len(first))
    expected, share, ties = [], [], 0
    for node in range(som.nodes):
        counts = {}
        for label, winner in zip(labels, best):
            if winner == node and label is not None and label == label:
                counts[label] = counts.get(label, 0) + 1
        if not counts:
            expected.append(None)
            share.append(np.nan)
            continue
        top = max(counts.values())
        leaders = [label for label in counts if counts[label] == top]
        ties += len(leaders) > 1
        chosen = min(leaders, key=first.get)
        expected.append(chosen)
        share.append(top / sum(counts.values()))
    assert ties > 0
    found, found_share = som.label_map(X, labels, share=True)
    assert found.shape == (8, 8) and found.dtype == object
    assert found.ravel().tolist() == expected
    np.testing.assert_array_equal(found_share.ravel(), np.array(share))
    assert som.label_map(X, labels).ravel().tolist() == expected


def test_the_iris_map_as_the_readme_tells_it(examples):
    som = kartlo.Map.load(examples / "iris-map.net")
    with open(examples.parent / "data" / "iris.csv", newline="") as file:
        rows = list(csv.reader(file))[1:]
    X = np.array([[float(v) for v in row[:4]] for row in rows])
    species = [row[4] for row in rows]
    assert som.hits(X)[0].tolist() == [2, 3, 1, 11, 7, 5]
    labels = som.label_map(X, species)
    nodes = som.best_nodes(X)
    assert sum(labels.ravel()[n] == s for n, s in zip(nodes, species)) == 147
    assert set(labels[0, 2:].ravel()) | set(labels[1, 3:].ravel()) == {"setosa"}


def test_measures_refuse_what_they_cannot_measure():
    som = kartlo.Map(np.zeros((3, 3, 2)))
    with pytest.raises(kartlo.Error, match=r"^X\[1, 0\] is nan: the measures need a finite value in every column of every row$"):
        som.quantization_error(np.array([[0.0, 1.0], [np.nan, 1.0]]))
    with pytest.raises(kartlo.Error, match="No best-matching node for row 0"):
        som.hits(np.array([[1e200, 0.0]]))
    with pytest.raises(ValueError, match="labels must give one label per row of X: 1 labels, 2 rows"):
        som.label_map(np.zeros((2, 2)), ["a"])
    with pytest.raises(TypeError, match="unhashable"):
        som.label_map(np.zeros((1, 2)), [["a"]])
    assert math.isnan(som.quantization_error(np.zeros((0, 2))))
    assert math.isnan(kartlo.Map(np.zeros((1, 2))).topographic_error(np.zeros((4, 2))))
