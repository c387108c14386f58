"""What a map remembers of its data: scaling and column names, in Python as in the programs."""

import pickle
import subprocess
import warnings

import numpy as np
import pytest

import kartlo

from conftest import SOURCE

WINES = SOURCE / "tests" / "data" / "records" / "wine.csv"


def wines():
    return np.loadtxt(WINES, delimiter=",", skiprows=1, usecols=range(13))


@pytest.mark.parametrize("method", ["zscore", "range"])
def test_a_scaled_map_maps_raw_rows_as_a_map_of_scaled_rows(method):
    X = wines()
    scaled = kartlo.train(X, (6, 5), scale=method)
    s = scaled.scaling
    assert s["method"] == method
    ready = (X - s["offset"]) / s["divisor"]
    plain = kartlo.train(ready, (6, 5))
    assert plain.scaling is None
    np.testing.assert_array_equal(scaled.weights, plain.weights)
    np.testing.assert_array_equal(scaled.best_nodes(X), plain.best_nodes(ready))
    assert scaled.topographic_error(X) == plain.topographic_error(ready)


def test_the_same_map_as_kartlo_train_with_names_and_scaling(kartlo_train, tmp_path):
    path = tmp_path / "w.net"
    subprocess.run(
        [kartlo_train, str(WINES), "--label", "class", "--grid", "4x3", "--scale", "zscore",
         "-o", str(path)],
        check=True,
    )
    m = kartlo.Map.load(path)
    assert m.columns[0] == "alcohol" and m.columns[-1] == "proline"
    X = wines()
    trained = kartlo.train(X, (4, 3), scale="zscore")
    np.testing.assert_array_equal(m.scaling["offset"], trained.scaling["offset"])
    np.testing.assert_array_equal(m.scaling["divisor"], trained.scaling["divisor"])
    np.testing.assert_array_equal(m.best_nodes(X), trained.best_nodes(X))
    # Saved and loaded, and pickled, the map keeps what it remembers.
    m.save(tmp_path / "again.net", exact=False)
    assert (tmp_path / "again.net").read_bytes() == path.read_bytes()
    again = pickle.loads(pickle.dumps(m))
    assert again.columns == m.columns
    np.testing.assert_array_equal(again.best_nodes(X), m.best_nodes(X))


def test_a_column_without_values_is_refused_and_a_constant_one_left_unscaled():
    X = np.array([[1.0, np.nan, 5.0], [2.0, np.nan, 5.0], [4.0, np.nan, 5.0]])
    with pytest.raises(ValueError, match="X column 1 holds no value in any row"):
        kartlo.train(X, (2, 1))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        m = kartlo.train(X[:, [0, 2]], (2, 1), scale="zscore")
    assert [str(w.message) for w in caught] == ["X column 1 holds one value only: it is left unscaled"]
    assert m.scaling["divisor"][1] == 1.0
    assert kartlo.train(X[:, [0, 2]], (2, 1)).scaling is None


def test_training_from_a_map_is_training_on_from_its_weights(kartlo_train, tmp_path):
    X = wines()
    first = kartlo.train(X, (5, 4), scale="zscore", epochs=3)
    # As kartlo-train --init does with the same map and rows.
    first.save(tmp_path / "first.net")
    np.savetxt(tmp_path / "w.csv", X, delimiter=",")
    subprocess.run(
        [kartlo_train, str(tmp_path / "w.csv"), "--init", str(tmp_path / "first.net"),
         "--epochs", "2", "-o", str(tmp_path / "more.net")],
        check=True,
    )
    more = kartlo.train(X, init=first, epochs=2)
    assert more.grid == (5, 4)
    assert more.scaling["method"] == "zscore"
    # kartlo-train writes fifteen significant digits.
    np.testing.assert_allclose(more.weights, kartlo.Map.load(tmp_path / "more.net").weights, rtol=1e-13)
    np.testing.assert_array_equal(kartlo.train(X, init=tmp_path / "first.net", epochs=2).weights, more.weights)
    with pytest.raises(ValueError, match="conflicts with the starting map's grid"):
        kartlo.train(X, (4, 4), init=first)
    with pytest.raises(ValueError, match="conflicts with the starting map's scaling"):
        kartlo.train(X, init=first, scale="range")


def test_predict_gives_the_labels_kartlo_map_predicts(kartlo_train, tmp_path):
    iris = SOURCE / "data" / "iris.csv"
    path = tmp_path / "iris.net"
    subprocess.run(
        [kartlo_train, str(iris), "--label", "Species", "--grid", "6x6", "-o", str(path)], check=True
    )
    m = kartlo.Map.load(path)
    assert m.labels == ("setosa", "versicolor", "virginica")
    assert m.label_counts().sum() == 150
    X = np.loadtxt(iris, delimiter=",", skiprows=1, usecols=range(4))
    species = np.loadtxt(iris, delimiter=",", skiprows=1, usecols=4, dtype=str)
    assert (m.predict(X) == species).mean() >= 0.9
    with pytest.raises(ValueError, match="records no labels"):
        kartlo.train(X, (2, 2)).predict(X)


def test_a_node_without_labels_predicts_as_the_nearest_node_with_them(tmp_path):
    m = kartlo.Map(np.array([[0.0], [1.0], [2.0], [10.0]]))
    m._records = {
        "lattice": "rectangular", "topology": "flat", "scaling": "none", "offsets": [],
        "divisors": [], "columns": [], "labels": ["a", "b", "c"],
        "counts": [0, 0, 2, 0, 1, 2, 3, 1, 1, 3, 2, 3],
    }
    m.save(tmp_path / "m.net")
    again = kartlo.Map.load(tmp_path / "m.net")
    assert list(again.predict(np.array([[0.1], [1.2], [5.0], [9.0]]))) == ["a", "a", "a", "c"]
