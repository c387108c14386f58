"""best_nodes and coordinates: the plain loop's winners, exactly, whatever the input."""

import os
import select
import signal
import threading
import time

import numpy as np
import pytest

import kartlo
import reference


def smooth_map(rng, grid, inputs):
    """A trained-looking map: neighbouring nodes alike."""
    axes = np.meshgrid(*[np.linspace(0.0, 1.0, size) for size in grid], indexing="ij")
    weights = np.zeros(tuple(grid) + (inputs,))
    for axis in axes:
        weights += axis[..., None] * (rng.random(inputs) - 0.5)
    return weights + rng.normal(0.0, 0.01, weights.shape)


def case(name, rng, grid, inputs, rows=600):
    """(weights of shape grid + (inputs,), rows) with many exact ties and near-ties."""
    nodes = int(np.prod(grid))
    if name == "ties":
        # Few distinct values, exact in binary: many nodes lie at exactly the same distance,
        # and some nodes are copies of others.
        W = rng.integers(0, 3, (nodes, inputs)).astype(float)
        W[rng.integers(0, nodes, nodes // 3)] = W[rng.integers(0, nodes, nodes // 3)]
        X = rng.integers(0, 5, (rows, inputs)) / 2.0
    elif name == "near nodes":
        W = smooth_map(rng, grid, inputs).reshape(nodes, inputs)
        X = W[rng.integers(0, nodes, rows)] + rng.normal(0.0, 0.02, (rows, inputs))
        # Rows halfway between two nodes (ties in exact arithmetic, near-ties after
        # rounding) and rows exactly on a node.
        a, b = rng.integers(0, nodes, rows // 4), rng.integers(0, nodes, rows // 4)
        X[: rows // 4] = (W[a] + W[b]) / 2.0
        X[rows // 4 : rows // 2] = W[rng.integers(0, nodes, rows // 4)]
    elif name == "uniform":
        W = rng.random((nodes, inputs))
        X = rng.random((rows, inputs))
    elif name == "extremes":
        # Distances that overflow to infinity for far nodes, and tiny ones that underflow.
        scale = np.where(rng.random((nodes, 1)) < 0.5, 1e153, 1e-160)
        scale[0] = 1e-160
        W = rng.integers(-2, 3, (nodes, inputs)) * scale
        X = rng.integers(-2, 3, (rows, inputs)) * 1e-160
    else:
        raise AssertionError(name)
    return W.reshape(tuple(grid) + (inputs,)), X


SHAPES = [((1,), 1), ((7,), 3), ((5, 4), 2), ((3, 3, 3), 5), ((16, 16), 16), ((40, 40), 64)]


@pytest.mark.parametrize("grid,inputs", SHAPES, ids=lambda v: str(v))
@pytest.mark.parametrize("name", ["ties", "near nodes", "uniform", "extremes"])
def test_the_winners_are_the_plain_loops(rng, name, grid, inputs):
    weights, X = case(name, rng, grid, inputs)
    som = kartlo.Map.from_weights(weights)
    expected = reference.best_nodes(weights.reshape(-1, inputs), X)
    assert (expected >= 0).all()
    for threads in (1, 2, None):
        found = som.best_nodes(X, threads=threads)
        assert found.dtype == np.int64
        np.testing.assert_array_equal(found, expected)
    coords = som.coordinates(X)
    assert coords.shape == (X.shape[0], len(grid))
    np.testing.assert_array_equal(coords, np.stack(np.unravel_index(expected, grid), axis=1))


@pytest.mark.parametrize("grid,inputs", [((6, 5), 4), ((20, 20), 24)])
def test_skipped_values_leave_the_distance_over_the_present_ones(rng, grid, inputs):
    weights, X = case("ties", rng, grid, inputs, rows=2000)
    weights = weights + rng.normal(0.0, 0.25, weights.shape) * (rng.random(weights.shape) < 0.3)
    missing = rng.random(X.shape) < 0.3
    missing[:5] = True  # rows without any value
    missing[5:300, : inputs // 2] = True  # one pattern, often enough for its own search
    X[missing] = np.nan
    W = weights.reshape(-1, inputs)
    expected = reference.best_nodes(W, X, present=~missing)
    expected[missing.all(axis=1)] = -1
    som = kartlo.Map(weights)
    for threads in (1, 2):
        np.testing.assert_array_equal(som.best_nodes(X, missing="skip", threads=threads), expected)
    coords = som.coordinates(X, missing="skip")
    placed = expected >= 0
    np.testing.assert_array_equal(coords[~placed], -1)
    np.testing.assert_array_equal(
        coords[placed], np.stack(np.unravel_index(expected[placed], grid), axis=1)
    )
    # Complete rows give the same winners either way.
    complete = ~missing.any(axis=1)
    np.testing.assert_array_equal(
        som.best_nodes(X[complete], missing="skip"), som.best_nodes(X[complete])
    )


def test_other_dtypes_and_layouts_give_the_same_winners(rng):
    weights, X = case("ties", rng, (6, 6), 5)
    som = kartlo.Map(weights)
    expected = som.best_nodes(X)
    wide = np.zeros((X.shape[0], 9))
    wide[:, ::2][:, :5] = X  # every other column of a wider array
    for variant in (
        X.astype(np.float32),
        np.asfortranarray(X),
        wide[:, ::2][:, :5],
        X[::-1][::-1],
        X.tolist(),
        X.astype(object),
    ):
        np.testing.assert_array_equal(som.best_nodes(variant), expected)
    np.testing.assert_array_equal(som.best_nodes((X * 2).astype(np.int64)), som.best_nodes(X * 2))
    assert som.best_nodes(np.empty((0, 5))).shape == (0,)
    assert som.coordinates(np.empty((0, 5))).shape == (0, 2)


def test_weights_are_used_in_place_and_followed_when_changed(rng):
    weights, X = case("uniform", rng, (8, 8), 6)
    som = kartlo.Map.from_weights(weights)
    assert np.shares_memory(som.weights, weights)
    assert som.grid == (8, 8) and som.inputs == 6 and som.nodes == 64
    before = som.best_nodes(X)
    weights[3, 4] = X[0]  # the map's own array, changed in place
    after = som.best_nodes(X)
    assert after[0] == 3 * 8 + 4 and not np.array_equal(before, after)
    np.testing.assert_array_equal(after, reference.best_nodes(weights.reshape(64, 6), X))
    # Converted weights are copied once; (nodes, inputs) with the grid given is reshaped.
    flat = weights.reshape(64, 6).astype(np.float32)
    copied = kartlo.Map.from_weights(flat, (8, 8))
    assert copied.weights.shape == (8, 8, 6) and not np.shares_memory(copied.weights, flat)
    np.testing.assert_array_equal(kartlo.Map(weights.reshape(64, 6), grid=[8, 8]).weights, weights)


@pytest.mark.parametrize(
    "X,missing,message",
    [
        ([[0.5, np.nan, 1.0]], "error",
         'X[0, 1] is nan, a missing value; pass missing="skip" to map such rows on the values they have'),
        ([[0.5, 1.0, 1.0], [np.inf, 0, 0]], "error", "X[1, 0] is inf, which is not finite"),
        ([[0.5, np.nan, -np.inf]], "skip", "X[0, 2] is -inf, which is not finite"),
        ([[0.5, 1.0, 1.0], [0.0, 1e200, 0.0]], "skip",
         "no node has a finite squared distance to row 1 (its values or the map's weights are too large)"),
    ],
)
def test_rows_without_a_node_are_refused_by_name(X, missing, message):
    som = kartlo.Map(np.zeros((2, 2, 3)))
    with pytest.raises(kartlo.Error) as raised:
        som.best_nodes(np.array(X), missing=missing)
    assert str(raised.value) == message
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize(
    "X,kind,message",
    [
        (np.zeros(3), ValueError,
         r"X must be a 2-D array of rows, (n, 3); got shape (3,); use X.reshape(1, -1) for a single row"),
        (np.zeros((2, 4)), ValueError, "X has 4 columns but the map has 3 inputs"),
        (np.zeros((2, 3), dtype=complex), TypeError,
         "X holds complex numbers (complex128); a map takes real numbers"),
        (np.array([["a", "b", "c"]]), TypeError, "X holds <U1 values, not numbers"),
        ([[1.0, {}, 2.0]], TypeError, "X holds objects that are not numbers: "),
        ([[1.0, 2.0, 3.0], [1.0]], ValueError, "X cannot be read as an array of numbers: "),
    ],
)
def test_what_cannot_be_converted_is_refused(X, kind, message):
    som = kartlo.Map(np.zeros((2, 2, 3)))
    with pytest.raises(kind) as raised:
        som.best_nodes(X)
    assert str(raised.value).startswith(message)


def test_options_are_checked():
    som = kartlo.Map(np.zeros((2, 2, 3)))
    X = np.zeros((1, 3))
    with pytest.raises(ValueError, match="missing must be one of 'error', 'skip', not 'drop'"):
        som.best_nodes(X, missing="drop")
    with pytest.raises(ValueError, match="threads must be from 1 to 1024, not 0"):
        som.best_nodes(X, threads=0)
    with pytest.raises(TypeError, match="threads must be a whole number, not float"):
        som.best_nodes(X, threads=2.0)


def test_concurrent_calls_on_one_map_each_get_their_rows_winners(rng):
    weights, _ = case("near nodes", rng, (20, 20), 16)
    som = kartlo.Map(weights)
    batches = [case("near nodes", np.random.default_rng(k), (20, 20), 16)[1] for k in range(6)]
    # The batches' rows lie near other maps' nodes: compare with this map's winners.
    expected = [reference.best_nodes(weights.reshape(400, 16), X) for X in batches]
    found = [None] * len(batches)

    def work(k):
        for _ in range(3):
            found[k] = som.best_nodes(batches[k], missing="skip" if k % 2 else "error")

    workers = [threading.Thread(target=work, args=(k,)) for k in range(len(batches))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for k in range(len(batches)):
        np.testing.assert_array_equal(found[k], expected[k])


def _during_a_long_search(som, X, wait, act):
    """Runs act() `wait` seconds into a long search of X on one thread; returns the times the
    search started and ended and act() ended, and act()'s result (skips the test when the
    search is too fast to tell)."""
    som.best_nodes(X[:10], threads=1)
    times = {}

    def search():
        times["start"] = time.monotonic()
        som.best_nodes(X, threads=1)
        times["end"] = time.monotonic()

    worker = threading.Thread(target=search)
    worker.start()
    while "start" not in times:
        time.sleep(0.001)
    time.sleep(wait)
    result = act()
    times["act"] = time.monotonic()
    worker.join()
    if times["end"] - times["start"] < 0.3:
        pytest.skip("the search was too fast to tell")
    return times, result


def test_the_gil_is_released_while_searching(rng):
    # While one thread searches, another runs Python: it wakes from a short sleep long before
    # the search ends (it could not while the search held the GIL).
    som = kartlo.Map(rng.random((40, 40, 64)))
    X = rng.random((100_000, 64))  # uniform rows: the slow case, a second or so on one thread
    times, _ = _during_a_long_search(som, X, 0.02, lambda: None)
    assert times["act"] < times["end"] - 0.1


def test_a_forked_process_searches_with_threads_of_its_own(rng):
    # The parent's searches keep worker threads, which the child does not inherit: the
    # child searches, with threads of its own.
    som = kartlo.Map(rng.random((40, 40, 16)))
    X = rng.random((20_000, 16))
    expected = som.best_nodes(X, threads=2)
    som.best_nodes(X, missing="skip", threads=2)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: answers through the pipe, never returns into pytest
        try:
            same = np.array_equal(som.best_nodes(X, threads=2), expected) and np.array_equal(
                som.best_nodes(X, missing="skip", threads=2), expected
            )
            os.write(write, b"same" if same else b"different")
        finally:
            os._exit(0)
    os.close(write)
    try:
        ready, _, _ = select.select([read], [], [], 120)
        if not ready:
            os.kill(pid, signal.SIGKILL)
        assert ready, "the child's search did not finish"
        assert os.read(read, 16) == b"same"
    finally:
        os.close(read)
        os.waitpid(pid, 0)


def test_calls_on_one_map_run_at_once(rng):
    # While one thread makes a long search, a short search on the same map from another
    # thread ends long before it (it did not wait for the long one to end).
    som = kartlo.Map(rng.random((40, 40, 64)))
    X = rng.random((100_000, 64))  # uniform rows: the slow case, a second or so on one thread
    times, short = _during_a_long_search(som, X, 0.05, lambda: som.best_nodes(X[:100], threads=1))
    assert times["act"] < times["end"] - 0.1
    np.testing.assert_array_equal(short, reference.best_nodes(som.weights.reshape(1600, 64), X[:100]))


def test_float32_rows_are_converted_a_block_at_a_time(rng):
    # The winners are those of the rows' float64 values; no float64 copy of the whole array
    # is made (numpy's allocations are traced: the copy would be twice the rows' bytes).
    import tracemalloc

    weights, X64 = case("near nodes", rng, (12, 12), 16, rows=200_000)
    X = X64.astype(np.float32)
    som = kartlo.Map(weights)
    expected = som.best_nodes(X.astype(np.float64))  # four blocks of rows
    np.testing.assert_array_equal(
        expected[-3000:], reference.best_nodes(weights.reshape(144, 16), X[-3000:].astype(np.float64))
    )
    tracemalloc.start()
    try:
        found = som.best_nodes(X, threads=2)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    np.testing.assert_array_equal(found, expected)
    assert peak < X.nbytes // 2, f"{peak} bytes traced for {X.nbytes} bytes of rows"
    Xs = X.copy()
    Xs[::7, 3] = np.nan
    np.testing.assert_array_equal(
        som.best_nodes(Xs, missing="skip"), som.best_nodes(Xs.astype(np.float64), missing="skip")
    )
    with pytest.raises(kartlo.Error, match=r"X\[150001, 2\] is inf, which is not finite"):
        Xs[150_001, 2] = np.inf
        som.best_nodes(Xs, missing="skip")


def test_ctrl_c_ends_a_long_search(interrupt):
    seconds, status, output = interrupt(
        "import numpy as np, kartlo\n"
        "rng = np.random.default_rng(1)\n"
        "som = kartlo.Map(rng.random((200, 200, 32)))\n"
        "X = rng.random((100_000, 32))\n"
        "print('ready', flush=True)\n"
        "som.best_nodes(X, threads=1)\n"
        "print('finished', flush=True)\n"
    )
    assert status != 0 and "KeyboardInterrupt" in output, output
    assert seconds < 10
