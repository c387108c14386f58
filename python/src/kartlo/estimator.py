"""``SelfOrganizingMap``: a map trained by :func:`kartlo.train` as a scikit-learn estimator.

Imported on first use of ``kartlo.SelfOrganizingMap``, so that ``import kartlo`` does not need
scikit-learn.
"""

from __future__ import annotations

from typing import Optional

import numpy as np
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.utils.validation import check_is_fitted

from . import train


class SelfOrganizingMap(TransformerMixin, BaseEstimator):
    """A self-organising map following scikit-learn's conventions for clusterers.

    The parameters are those of :func:`kartlo.train` (``grid``, ``epochs``, ``mode``,
    ``neighbourhood``, ``radius``, ``rate``, ``init``, ``seed``, ``threads``); the map is the
    same as ``kartlo.train``'s for the same rows and parameters.

    - ``fit(X)`` trains the map; ``fit(X, y)`` also remembers each node's label (the label
      most of its rows carry) for :meth:`predict_label`.
    - ``predict(X)``: each row's best node (its number, row-major over the grid);
      ``fit_predict(X)`` is ``fit(X).labels_``.
    - ``transform(X)``: each row's best node as grid coordinates (float64, one column per
      grid dimension).
    - ``score(X)``: minus the quantisation error (larger is better, as scikit-learn expects).

    Fitted attributes: ``map_`` (the :class:`kartlo.Map`), ``weights_`` (nodes x inputs),
    ``grid_``, ``n_nodes_``, ``labels_`` (the training rows' best nodes), ``n_features_in_``;
    after ``fit(X, y)``: ``classes_`` (the labels, sorted), ``node_label_counts_`` (nodes x
    classes), ``node_labels_`` (each node's label).
    """

    def __init__(
        self,
        grid=(10, 10),
        *,
        epochs: int = 200,
        mode: str = "batch",
        neighbourhood: str = "gaussian",
        radius=None,
        rate=None,
        init: str = "linear",
        seed: int = 1,
        threads: Optional[int] = None,
    ) -> None:
        self.grid = grid
        self.epochs = epochs
        self.mode = mode
        self.neighbourhood = neighbourhood
        self.radius = radius
        self.rate = rate
        self.init = init
        self.seed = seed
        self.threads = threads

    def fit(self, X, y=None):
        """Trains the map on the rows of ``X``; with ``y``, remembers each node's label."""
        X = self._validate_data(X, dtype=np.float64)
        if X.shape[0] < 2:
            raise ValueError(f"a map is trained on at least 2 rows: n_samples = {X.shape[0]}")
        som = train(
            X,
            self.grid,
            epochs=self.epochs,
            mode=self.mode,
            neighbourhood=self.neighbourhood,
            radius=self.radius,
            rate=self.rate,
            init=self.init,
            seed=self.seed,
            threads=self.threads,
        )
        self.map_ = som
        self.grid_ = tuple(som.grid)
        self.n_nodes_ = som.nodes
        self.weights_ = som.weights.reshape(som.nodes, som.inputs).copy()
        self.labels_ = som.best_nodes(X, threads=self.threads)
        if y is not None:
            self._remember_labels(np.asarray(y), self.labels_)
        return self

    def _remember_labels(self, y: np.ndarray, nodes: np.ndarray) -> None:
        if y.ndim != 1 or y.shape[0] != nodes.shape[0]:
            raise ValueError(f"y must give one label per row of X: shape {y.shape} for {nodes.shape[0]} rows")
        self.classes_, numbers = np.unique(y, return_inverse=True)
        counts = np.zeros((self.n_nodes_, len(self.classes_)), dtype=np.int64)
        np.add.at(counts, (nodes, numbers), 1)
        self.node_label_counts_ = counts
        # A node's label: the class most of its rows carry (of equal counts, the first class);
        # a node without rows takes the label of the nearest node in weight space that has
        # rows (of equal distances, the lower node).
        won = counts.sum(axis=1) > 0
        own = counts.argmax(axis=1)
        labelled = np.flatnonzero(won)
        distances = ((self.weights_[:, None, :] - self.weights_[None, labelled, :]) ** 2).sum(axis=2)
        nearest = labelled[distances.argmin(axis=1)]
        self.node_labels_ = self.classes_[np.where(won, own, own[nearest])]

    def predict(self, X) -> np.ndarray:
        """Each row's best node: an int64 array of node numbers."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False)
        return self.map_.best_nodes(X, threads=self.threads)

    def fit_predict(self, X, y=None) -> np.ndarray:
        """Trains the map on ``X`` and returns the rows' best nodes (``labels_``)."""
        return self.fit(X, y).labels_

    def transform(self, X) -> np.ndarray:
        """Each row's best node as grid coordinates: a float64 array (n, grid dimensions)."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False)
        return self.map_.coordinates(X, threads=self.threads).astype(np.float64)

    def score(self, X, y=None) -> float:
        """Minus the quantisation error of ``X`` (the rows' mean squared distance to their
        best nodes): larger is better."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False)
        return -self.map_.quantization_error(X, threads=self.threads)

    def predict_label(self, X) -> np.ndarray:
        """Each row's label: the label of its best node (after ``fit(X, y)``)."""
        check_is_fitted(self, "node_labels_")
        return self.node_labels_[self.predict(X)]

    def clusters(self, k) -> np.ndarray:
        """The nodes in ``k`` clusters (or "auto"): :meth:`kartlo.Map.clusters`, flattened to
        one cluster per node number."""
        check_is_fitted(self)
        return self.map_.clusters(k).reshape(-1)


__all__ = ["SelfOrganizingMap"]
