"""The package as installed: its version is the library's, its stubs name
what the compiled core has, and it needs nothing else of tramuxm."""

import ast
import re
import subprocess
from pathlib import Path

import tramuxm
import tramuxm._core as core
from conftest import REPOSITORY


def test_the_version_is_the_library_version():
    header = (REPOSITORY / "include" / "tramuxm" / "tramuxm.h").read_text()
    assert tramuxm.__version__ == re.search(r'#define TRAMUXM_VERSION "([^"]+)"', header).group(1)


def stub_names(tree: ast.AST):
    """The names a stub module defines at its top level and in each class."""
    top, classes = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {
                item.target.id if isinstance(item, ast.AnnAssign) else item.name
                for item in node.body if isinstance(item, (ast.FunctionDef, ast.AnnAssign))}
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    return top, classes


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_the_stubs_name_everything_the_core_has():
    stub = Path(core.__file__).with_name("_core.pyi")
    top, classes = stub_names(ast.parse(stub.read_text()))
    aliases = {"Source", "Float32Frames", "Int16Frames"}
    assert top - aliases == public(dir(core)) | {"__version__"}
    for name, members in classes.items():
        cls = getattr(core, name)
        runtime = public(dir(cls)) | ({"__iter__", "__next__"} & set(vars(cls)))
        assert public(members) | ({"__iter__", "__next__"} & members) == runtime, name
    assert set(tramuxm.__all__) <= set(dir(tramuxm))
    assert Path(core.__file__).with_name("py.typed").is_file()


def test_the_extension_needs_no_tramuxm_library():
    needed = subprocess.run(["ldd", core.__file__], capture_output=True, text=True, check=True).stdout
    assert "tramuxm" not in needed
    symbols = subprocess.run(["nm", "-D", "--defined-only", core.__file__], capture_output=True, text=True,
                             check=True).stdout.split()
    assert [s for s in symbols if s.startswith("tramuxm_")] == []  # the library stays inside
