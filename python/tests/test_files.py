"""Map.load and Map.save: network files and SOM_PAK codebooks, every weight kept."""

import os
import pickle
import warnings

import numpy as np
import pytest

import kartlo


def awkward_weights(rng, grid, inputs):
    """Weights that need all seventeen digits, over many magnitudes, with -0.0 among them."""
    weights = rng.standard_normal(tuple(grid) + (inputs,)) * 10.0 ** rng.integers(-30, 30, tuple(grid) + (inputs,))
    weights.flat[0] = -0.0
    return weights


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.mark.parametrize(
    "grid,name,format",
    [((4, 3), "map.net", None), ((5,), "line.net", "network"), ((2, 3, 2), "cube.net", None),
     ((4, 3), "map.cod", None), ((6,), "map.txt", "codebook")],
)
def test_maps_read_back_to_the_same_weights(tmp_path, rng, grid, name, format):
    som = kartlo.Map(awkward_weights(rng, grid, 3))
    path = tmp_path / name
    som.save(path, format)
    back = kartlo.Map.load(str(path))
    # A codebook's grid is (xdim, ydim): a line of nodes is xdim x 1.
    assert back.grid == (grid if len(grid) == 2 or format != "codebook" else grid + (1,))
    assert same_bits(back.weights.reshape(som.weights.shape), som.weights)
    assert path.read_text().startswith("3 rect" if path.suffix == ".cod" or format == "codebook" else "[FormatVersion")


def test_the_rounded_network_file_is_the_one_kartlo_train_would_write(tmp_path, examples):
    # examples/iris-map.net was written by kartlo-train: read and written again, rounded,
    # it is the same text.
    som = kartlo.Map.load(examples / "iris-map.net")
    assert som.grid == (6, 6) and som.inputs == 4
    som.save(tmp_path / "again.net", exact=False)
    assert (tmp_path / "again.net").read_bytes() == (examples / "iris-map.net").read_bytes()


def test_a_codebook_puts_line_y_xdim_plus_x_at_x_y(tmp_path):
    path = tmp_path / "som.cod"
    path.write_text("# made by hand\n2 rect 3 2 bubble\n" + "".join(f"{k} {-k}\n" for k in range(6)))
    som = kartlo.Map.load(path)
    assert som.grid == (3, 2)
    for x in range(3):
        for y in range(2):
            assert list(som.weights[x, y]) == [y * 3 + x, -(y * 3 + x)]
    som.save(tmp_path / "out.cod", topology="hexa", neighbourhood="bubble")
    assert (tmp_path / "out.cod").read_text() == "2 hexa 3 2 bubble\n" + "".join(
        f"{k} {-k}\n" for k in range(6)
    )


def test_a_hexagonal_codebook_keeps_its_lattice_both_ways(tmp_path):
    path = tmp_path / "hexa.cod"
    path.write_text("1 hexa 2 2 gaussian\n1\n2\n3\n4\n")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        som = kartlo.Map.load(path)
    assert som.weights[:, :, 0].tolist() == [[1, 3], [2, 4]]
    assert (som.lattice, som.topology) == ("hexagonal", "flat")
    som.save(tmp_path / "back.cod")
    assert (tmp_path / "back.cod").read_text() == path.read_text()
    som.save(tmp_path / "hexa.net")
    again = kartlo.Map.load(tmp_path / "hexa.net")
    assert (again.lattice, again.topology) == ("hexagonal", "flat")
    assert pickle.loads(pickle.dumps(again)).lattice == "hexagonal"


def test_a_toroidal_map_keeps_its_topology_in_a_network_file_and_warns_in_a_codebook(tmp_path):
    som = kartlo.Map(np.arange(24.0).reshape(3, 4, 2), lattice="hexagonal", topology="toroidal")
    som.save(tmp_path / "torus.net")
    again = kartlo.Map.load(tmp_path / "torus.net")
    assert (again.lattice, again.topology) == ("hexagonal", "toroidal")
    assert repr(again) == "kartlo.Map(grid=(3, 4), inputs=2, lattice='hexagonal', topology='toroidal')"
    with pytest.warns(UserWarning, match="the toroidal topology is not kept"):
        som.save(tmp_path / "torus.cod")
    assert (tmp_path / "torus.cod").read_text().startswith("2 hexa 3 4 gaussian\n")


@pytest.mark.parametrize(
    "grid,lattice,topology,message",
    [
        ((3, 5), "hexagonal", "toroidal", "a toroidal hexagonal map needs an even number of rows"),
        ((3, 4, 2), "hexagonal", "flat", "a hexagonal lattice needs a grid of two dimensions, not 3"),
        ((3, 4), "square", "flat", "lattice must be one of"),
    ],
)
def test_a_grid_the_lattice_cannot_have_is_refused(grid, lattice, topology, message):
    with pytest.raises(ValueError, match=message):
        kartlo.Map(np.zeros(grid + (1,)), lattice=lattice, topology=topology)


@pytest.mark.parametrize(
    "text,message",
    [
        ("[FormatVersion = 1.0]\n[DataSet]\n[Rows = 0]\n", "{path}: not a map: a dataset file"),
        ("", "{path}: not a map: the file is empty"),
        ("a,b\n1,2\n", "{path}: not a map: a delimited file"),
        ("2 rect 2 1 bubble\n1 2\n3\n", "{path}:3: "),
        ("[FormatVersion = 1.0]\n[NeuralNetwork]\n[NetworkType = Kohonen]\n", "{path}: "),
    ],
)
def test_files_that_hold_no_map_are_refused_with_their_name(tmp_path, text, message):
    path = tmp_path / "bad.file"
    path.write_text(text)
    with pytest.raises(kartlo.Error) as raised:
        kartlo.Map.load(path)
    assert str(raised.value).startswith(message.format(path=path))


def test_files_that_cannot_be_read_or_written_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        kartlo.Map.load(tmp_path / "missing.net")
    som = kartlo.Map(np.ones((2, 2, 1)))
    with pytest.raises(FileNotFoundError) as raised:
        som.save(tmp_path / "no" / "such" / "dir.net")
    assert raised.value.filename == str(tmp_path / "no" / "such" / "dir.net")
    with pytest.raises(IsADirectoryError):
        som.save(tmp_path)


def test_a_refused_save_leaves_the_existing_file_as_it_was(tmp_path):
    path = tmp_path / "kept.cod"
    path.write_text("kept")
    cube = kartlo.Map(np.ones((2, 2, 2, 1)))
    with pytest.raises(kartlo.Error, match="a codebook holds one or two"):
        cube.save(path)
    assert path.read_text() == "kept"
    assert sorted(os.listdir(tmp_path)) == ["kept.cod"]
    with pytest.raises(ValueError, match="format must be one of 'network', 'codebook', not 'csv'"):
        cube.save(path, "csv")
    with pytest.raises(ValueError, match="topology must be one of 'rect', 'hexa', not 'square'"):
        kartlo.Map(np.ones((2, 2, 1))).save(path, topology="square")


@pytest.mark.parametrize("name", ["victim\0.net", b"victim\0.net", "\0"])
def test_a_path_with_a_nul_byte_is_refused_as_open_refuses_it(tmp_path, name):
    som = kartlo.Map(np.ones((2, 2, 1)))
    som.save(tmp_path / "victim")
    before = (tmp_path / "victim").read_bytes()
    path = os.path.join(os.fsencode(tmp_path) if isinstance(name, bytes) else str(tmp_path), name)
    with pytest.raises(ValueError, match="embedded null byte"):
        som.save(path)
    with pytest.raises(ValueError, match="embedded null byte"):
        som.save(path, "codebook")
    with pytest.raises(ValueError, match="embedded null byte"):
        kartlo.Map.load(path)
    assert sorted(os.listdir(tmp_path)) == ["victim"]
    assert (tmp_path / "victim").read_bytes() == before
