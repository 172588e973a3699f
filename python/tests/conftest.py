"""The tests run the real program: $MOVRA_BIN, else movra on the PATH. The
repository's files are found through $MOVRA_SOURCE_DIR (the root of the
checkout), else from this file (python/tests/ of the checkout)."""

import os
import shutil
from pathlib import Path

import pytest

REPO = Path(os.environ.get("MOVRA_SOURCE_DIR") or Path(__file__).resolve().parents[2])
CAV_LONG = REPO.parent / "shared" / "data" / "cav" / "cav_long.csv"


@pytest.fixture
def movra_bin():
    b = os.environ.get("MOVRA_BIN") or shutil.which("movra")
    if not b:
        pytest.skip("no movra program: set MOVRA_BIN or put movra on the PATH")
    return b


@pytest.fixture
def cav_folder(tmp_path):
    """A folder holding a copy of the bundled heart-transplant survey."""
    src = REPO / "examples" / "cav"
    if not (src / "cav12.par").is_file():
        pytest.skip(f"no {src}")

    def make(name="cav"):
        d = tmp_path / name
        d.mkdir()
        for f in ("cav12.par", "cav.txt"):
            shutil.copy(src / f, d / f)
        return d
    return make


def fake_program(tmp_path, line):
    """A program that answers --version with `line`."""
    p = tmp_path / f"fake-{abs(hash(line))}"
    p.write_text(f"#!/bin/sh\necho '{line}'\n")
    p.chmod(0o755)
    return p
