"""kartlo.SelfOrganizingMap as scikit-learn expects an estimator to be, and Map.clusters."""

import csv
import pickle

import numpy as np
import pytest

sklearn = pytest.importorskip("sklearn")
from sklearn.metrics import adjusted_rand_score  # noqa: E402
from sklearn.model_selection import GridSearchCV  # noqa: E402
from sklearn.pipeline import Pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402

import kartlo  # noqa: E402
from conftest import SOURCE  # noqa: E402


def wines():
    """The standardised wines table and its cultivars."""
    with open(SOURCE / "tests" / "data" / "wine-standardised.csv", newline="") as file:
        rows = list(csv.reader(file))[1:]
    return np.array([[float(v) for v in r[:-1]] for r in rows]), np.array([r[-1] for r in rows])


def test_passes_scikit_learns_checks():
    check_estimator(kartlo.SelfOrganizingMap(grid=(4, 4)))


def test_is_the_map_train_gives(rng):
    X = rng.normal(size=(300, 3))
    som = kartlo.SelfOrganizingMap(grid=(5, 4), epochs=7, mode="online", seed=9).fit(X)
    same = kartlo.train(X, (5, 4), epochs=7, mode="online", seed=9)
    np.testing.assert_array_equal(som.weights_, same.weights.reshape(20, 3))
    assert som.grid_ == (5, 4) and som.n_nodes_ == 20 and som.n_features_in_ == 3
    np.testing.assert_array_equal(som.labels_, same.best_nodes(X))
    np.testing.assert_array_equal(som.predict(X[:10]), same.best_nodes(X[:10]))
    np.testing.assert_array_equal(som.transform(X[:10]), same.coordinates(X[:10]).astype(float))
    assert som.score(X) == -same.quantization_error(X)
    np.testing.assert_array_equal(kartlo.SelfOrganizingMap(grid=(5, 4), epochs=7, mode="online", seed=9).fit_predict(X), som.labels_)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(som)).predict(X), som.predict(X))


def test_label_prediction_takes_the_node_majority_or_the_nearest_labelled_node():
    # A line of four nodes; rows only near nodes 0, 1 and 3.
    X = np.array([[0.0], [0.1], [0.05], [1.0], [1.1], [3.0]])
    y = np.array(["a", "b", "b", "c", "c", "d"])
    som = kartlo.SelfOrganizingMap(grid=(4,), epochs=1).fit(X, y)
    som.map_.weights[:] = np.array([[0.0], [1.0], [2.4], [3.0]])
    som.weights_ = som.map_.weights.reshape(4, 1).copy()
    som._remember_labels(y, som.predict(X))
    assert list(som.classes_) == ["a", "b", "c", "d"]
    np.testing.assert_array_equal(som.node_label_counts_[0], [1, 2, 0, 0])
    # Node 2 won no row: node 3 (0.6 away) is nearer than node 1 (1.4 away).
    assert list(som.node_labels_) == ["b", "c", "d", "d"]
    assert list(som.predict_label([[0.0], [2.3], [1.2]])) == ["b", "d", "c"]


def test_pipeline_and_grid_search():
    X, y = wines()
    pipe = Pipeline([("scale", StandardScaler()), ("som", kartlo.SelfOrganizingMap(grid=(6, 6)))])
    nodes = pipe.fit(X).predict(X)
    assert nodes.shape == (178,) and 0 <= nodes.min() and nodes.max() < 36
    search = GridSearchCV(kartlo.SelfOrganizingMap(), {"grid": [(3, 3), (8, 8)]}, cv=3).fit(X)
    assert search.best_params_ == {"grid": (8, 8)}


def test_three_clusters_of_the_wines_map_find_the_cultivars():
    X, y = wines()
    som = kartlo.train(X, (10, 10), epochs=20, radius=(5, 0.5))
    clusters = som.clusters(3)
    assert clusters.shape == (10, 10) and set(np.unique(clusters)) == {0, 1, 2}
    rows = clusters.reshape(-1)[som.best_nodes(X)]
    assert adjusted_rand_score(y, rows) >= 0.8
    np.testing.assert_array_equal(som.clusters(3), clusters)
    auto = som.clusters("auto")
    assert 2 <= auto.max() + 1 <= 20


def test_cluster_counts_the_map_cannot_have_are_refused():
    som = kartlo.Map(np.zeros((3, 1, 2)))
    for k in (0, 4, "three"):
        with pytest.raises(ValueError):
            som.clusters(k)
    with pytest.raises(ValueError, match="at least 4 nodes"):
        som.clusters("auto")
    assert list(som.clusters(3).reshape(-1)) == [0, 1, 2]
