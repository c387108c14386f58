"""The package as a user meets it: help, stubs, errors, version, pickling."""

import importlib.resources
import pickle
import pydoc
import re

import numpy as np

import kartlo
from conftest import SOURCE


def test_help_tells_every_method_with_its_signature():
    text = pydoc.render_doc(kartlo.Map, renderer=pydoc.plaintext)
    assert "A self-organising map: nodes on a grid" in text
    for name in ("best_nodes", "coordinates", "from_weights", "load", "save", "quantization_error",
                 "topographic_error", "hits", "umatrix", "label_map"):
        method = getattr(kartlo.Map, name)
        assert method.__doc__ and len(method.__doc__.strip()) > 40, name
        assert re.search(rf"\b{name}\(", text), name
    for prop in ("weights", "grid", "inputs", "nodes"):
        assert getattr(kartlo.Map, prop).__doc__, prop
    assert "kartlo-train" in kartlo.train.__doc__


def test_type_stubs_and_the_typed_marker_are_installed():
    files = importlib.resources.files("kartlo")
    assert files.joinpath("py.typed").is_file()
    stub = files.joinpath("_core.pyi").read_text()
    for name in ("read_map", "write_map", "class Searcher", "measure", "umatrix", "def train",
                 "class Error(ValueError)"):
        assert name in stub, name


def test_the_librarys_errors_are_value_errors_of_the_package():
    assert issubclass(kartlo.Error, ValueError)
    assert kartlo.Error.__module__ == "kartlo"
    assert kartlo.Error.__doc__.startswith("A refusal of the library")


def test_the_version_is_the_projects():
    declared = re.search(r"project\(\s*Kartlo\s+VERSION\s+([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())
    assert kartlo.__version__ == declared.group(1)


def test_a_map_pickles_and_tells_what_it_is():
    som = kartlo.Map(np.arange(24.0).reshape(2, 3, 4))
    som.best_nodes(np.zeros((1, 4)))
    back = pickle.loads(pickle.dumps(som))
    assert np.array_equal(back.weights, som.weights)
    assert back.best_nodes(np.full((1, 4), 13.0))[0] == 3
    assert repr(som) == "kartlo.Map(grid=(2, 3), inputs=4)"
