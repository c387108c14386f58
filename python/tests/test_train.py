"""train: kartlo-train's maps, to the byte, on any number of threads."""

import subprocess
import warnings

import numpy as np
import pytest

import kartlo
import reference


@pytest.fixture(scope="module")
def clusters():
    """5,000 rows of 5 values in clusters (more than one chunk of rows), a few values missing."""
    rng = np.random.default_rng(7)
    centres = rng.random((6, 5)) * 10
    X = centres[rng.integers(0, 6, 5000)] + rng.normal(0.0, 0.5, (5000, 5))
    X[rng.random(X.shape) < 0.01] = np.nan
    return X


CASES = [
    pytest.param({}, [], id="defaults"),
    pytest.param(
        {"mode": "online", "seed": 7, "epochs": 3},
        ["--mode", "online", "--seed", "7", "--epochs", "3"],
        id="online",
    ),
    pytest.param(
        {"mode": "online", "rate": (0.3, 0.02), "radius": 2.5, "init": "random",
         "seed": 2**64 - 1, "epochs": 2},
        ["--mode", "online", "--rate", "0.3:0.02", "--radius", "2.5", "--init", "random",
         "--seed", str(2**64 - 1), "--epochs", "2"],
        id="online-schedules-random",
    ),
    pytest.param(
        {"neighbourhood": "bubble", "radius": (3, 0.5), "epochs": 4},
        ["--neighbourhood", "bubble", "--radius", "3:0.5", "--epochs", "4"],
        id="bubble",
    ),
    pytest.param(
        {"mode": "online", "rate": 0.5, "epochs": 1, "seed": 3},
        ["--mode", "online", "--rate", "0.5", "--epochs", "1", "--seed", "3"],
        id="online-rate-start",
    ),
    pytest.param({"init": "random", "seed": 11}, ["--init", "random", "--seed", "11"], id="random"),
]


@pytest.mark.parametrize("grid", [(6, 5), (4, 3, 2)])
@pytest.mark.parametrize("options,arguments", CASES)
def test_the_map_is_kartlo_trains_to_the_byte(tmp_path, kartlo_train, clusters, grid, options, arguments):
    data = tmp_path / "rows.dat"
    data.write_text(reference.data_set_text(clusters))
    expected = tmp_path / "expected.net"
    subprocess.run(
        [kartlo_train, str(data), "-o", str(expected), "--grid", "x".join(map(str, grid)),
         "--threads", "1", *arguments],
        check=True,
    )
    som = kartlo.train(clusters, grid, threads=2, **options)
    assert som.grid == grid and som.inputs == 5
    som.save(tmp_path / "trained.net", exact=False)
    assert (tmp_path / "trained.net").read_bytes() == expected.read_bytes()


@pytest.mark.parametrize("mode", ["batch", "online"])
def test_the_thread_count_changes_nothing(clusters, mode):
    maps = [kartlo.train(clusters, (7, 6), mode=mode, epochs=3, threads=t).weights for t in (1, 2, 3)]
    for weights in maps[1:]:
        assert np.array_equal(weights.view(np.uint64), maps[0].view(np.uint64))
    # Another dtype or layout of the same values is the same data.
    again = kartlo.train(np.asfortranarray(clusters), (7, 6), mode=mode, epochs=3)
    assert np.array_equal(again.weights.view(np.uint64), maps[0].view(np.uint64))


def test_infinite_values_are_missing_and_empty_rows_left_out_with_a_warning(clusters):
    X = clusters[:500].copy()
    with_nan = X.copy()
    with_nan[3, 2] = np.nan
    with_nan[4] = np.nan
    with_inf = with_nan.copy()
    with_inf[3, 2] = np.inf
    with_inf[4, 0] = -np.inf
    with pytest.warns(RuntimeWarning, match="^1 row was left out: no value, or values too large to measure$"):
        a = kartlo.train(with_nan, (4, 4), epochs=2)
    with pytest.warns(RuntimeWarning):
        b = kartlo.train(with_inf, (4, 4), epochs=2)
    assert np.array_equal(a.weights.view(np.uint64), b.weights.view(np.uint64))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        kartlo.train(X, (4, 4), epochs=1)


@pytest.mark.parametrize(
    "arguments,kind,message",
    [
        ({"rate": 0.1}, ValueError, "rate: only online training has a learning rate"),
        ({"mode": "online", "rate": 1.5}, ValueError, "rate must be above 0 and at most 1, not 1.5"),
        ({"radius": -1}, ValueError, "radius must be above 0 and at most 1e+09, not -1.0"),
        ({"radius": (2, 1, 0)}, ValueError, "radius must be START or (START, END), not (2, 1, 0)"),
        ({"epochs": 0}, ValueError, "epochs must be from 1 to 1000000, not 0"),
        ({"seed": -1}, ValueError, "seed must be from 0 to 2**64 - 1, not -1"),
        ({"mode": "minibatch"}, ValueError, "mode must be one of 'batch', 'online', not 'minibatch'"),
        ({"neighbourhood": "mexican hat"}, ValueError, "neighbourhood must be one of 'gaussian', 'bubble', not 'mexican hat'"),
        ({"init": "pca"}, ValueError, "init must be one of 'linear', 'random', not 'pca'"),
        ({"threads": 2000}, ValueError, "threads must be from 1 to 1024, not 2000"),
        ({"epochs": 2.5}, TypeError, "epochs must be a whole number, not float"),
        ({"grid": (4, 0)}, ValueError, "every grid size must be at least 1, not (4, 0)"),
        ({"grid": ()}, ValueError, "a grid needs at least one dimension"),
        ({"grid": "20x20"}, TypeError, "grid must be a tuple of sizes such as (20, 20), not a string"),
        ({"grid": (5000, 5000)}, ValueError, "a grid may have at most 2097152 nodes; (5000, 5000) has 25000000"),
        ({"X": np.zeros((0, 3))}, ValueError, "X has no rows to train on"),
        ({"X": np.zeros(3)}, ValueError, "X must be a 2-D array of rows (n, inputs); got shape (3,)"),
        ({"X": np.zeros((2, 2), dtype=complex)}, TypeError, "X holds complex numbers"),
    ],
)
def test_what_cannot_be_trained_is_refused(arguments, kind, message):
    arguments = {"X": np.ones((10, 3)), "grid": (3, 3), **arguments}
    with pytest.raises(kind) as raised:
        kartlo.train(arguments.pop("X"), arguments.pop("grid"), **arguments)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("mode", ["batch", "online"])
def test_ctrl_c_ends_a_long_training(interrupt, mode):
    seconds, status, output = interrupt(
        "import numpy as np, kartlo\n"
        "X = np.random.default_rng(1).random((20_000, 16))\n"
        "print('ready', flush=True)\n"
        f"kartlo.train(X, (30, 30), epochs=100_000, mode={mode!r}, threads=1)\n"
        "print('finished', flush=True)\n"
    )
    assert status != 0 and "KeyboardInterrupt" in output, output
    assert seconds < 10


@pytest.mark.parametrize(
    "grid,lattice,topology",
    [((6, 5), "hexagonal", "flat"), ((5, 6), "hexagonal", "toroidal"), ((4, 3, 2), "rectangular", "toroidal")],
)
@pytest.mark.parametrize("neighbourhood", ["gaussian", "bubble"])
@pytest.mark.parametrize("mode", ["batch", "online"])
def test_hexagonal_and_toroidal_maps_are_kartlo_trains_to_the_byte(
    tmp_path, kartlo_train, clusters, grid, lattice, topology, neighbourhood, mode
):
    data = tmp_path / "rows.dat"
    data.write_text(reference.data_set_text(clusters))
    expected = tmp_path / "expected.net"
    subprocess.run(
        [kartlo_train, str(data), "-o", str(expected), "--grid", "x".join(map(str, grid)),
         "--lattice", lattice, "--topology", topology, "--neighbourhood", neighbourhood,
         "--mode", mode, "--epochs", "3", "--threads", "1"],
        check=True,
    )
    som = kartlo.train(clusters, grid, lattice=lattice, topology=topology,
                       neighbourhood=neighbourhood, mode=mode, epochs=3, threads=2)
    assert (som.lattice, som.topology) == (lattice, topology)
    som.save(tmp_path / "trained.net", exact=False)
    assert (tmp_path / "trained.net").read_bytes() == expected.read_bytes()
    loaded = kartlo.Map.load(expected)
    assert (loaded.lattice, loaded.topology) == (lattice, topology)
    # The measures take the lattice: a flat rectangular map of the same weights differs.
    plain = kartlo.Map(loaded.weights)
    assert not np.array_equal(loaded.umatrix(), plain.umatrix())


def test_a_hexagonal_torus_of_odd_rows_is_refused(clusters):
    with pytest.raises(ValueError, match="needs an even number of rows"):
        kartlo.train(clusters, (6, 5), lattice="hexagonal", topology="toroidal")
