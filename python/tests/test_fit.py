"""fit() needs the program's init command: these tests skip, saying so, without it."""

import subprocess

import pandas as pd
import pytest

import movra
from movra._run import _has_init
from conftest import CAV_LONG

# Visits about a year apart: a step of 12 months.
CAV = dict(id="PTNUM", state="state", age="age", covariates=["sex"], death_states=[4], stepm=12,
           optimizer="bfgs")


@pytest.fixture
def init_bin(movra_bin):
    if not _has_init(movra_bin):
        pytest.skip("this movra has no 'init' command")
    return movra_bin


def test_the_cav_panel_by_sex_gives_the_command_lines_expectancies(init_bin, tmp_path):
    if not CAV_LONG.is_file():
        pytest.skip(f"no {CAV_LONG}")
    cav = pd.read_csv(CAV_LONG)
    r = movra.fit(cav, **CAV, fix={"c32": -20}, dir=tmp_path / "py", bin=init_bin)
    assert [p.name for p in tmp_path.iterdir()] == ["py"]
    cli = tmp_path / "cli"
    cli.mkdir()
    par = cli / "run1.par"
    subprocess.run([init_bin, "init", str(CAV_LONG), "--id", "PTNUM", "--state", "state",
                    "--age", "age", "--covariates", "sex", "--death-states", "4", "--stepm", "12",
                    "-o", str(par)],
                   check=True, capture_output=True)
    subprocess.run([init_bin, "--batch", "--no-graphs", "--optimizer", "bfgs", "--fix", "c32=-20",
                    str(par)],
                   check=True, capture_output=True)
    expected = pd.read_csv(cli / "run1" / "csv" / "expectancies.csv")
    assert list(r.expectancies["expectancy"]) == list(expected["expectancy"])
    e = r.expectancies_at(range(40, 61), initial="all")
    assert ((e["lower"] <= e["expectancy"]) & (e["expectancy"] <= e["upper"])).all()


def test_an_error_of_movra_init_raises_with_its_message_and_removes_the_folder(init_bin,
                                                                               tmp_path,
                                                                               monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    bad = pd.DataFrame({"PTNUM": [1, 1, 2, 2], "age": ["50", "5x1", "60", "61"],
                        "state": [1, 2, 1, 4], "sex": [0, 0, 0, 0]})
    with pytest.raises(movra.MovraError,
                       match=r"movra init stopped \(status 2\):\n.*data.csv:3:age: .*'5x1'"):
        movra.fit(bad, **CAV, bin=init_bin)
    assert list(tmp_path.iterdir()) == []


def test_a_movra_without_init_is_named_as_too_old_for_fit(tmp_path):
    old = tmp_path / "old-movra"
    old.write_text('#!/bin/sh\nif [ "$1" = --version ]; then echo "movra 1.0.0"; exit 0; fi\n'
                   'echo "Usage: movra [OPTIONS] [PARAMFILE]"; exit 2\n')
    old.chmod(0o755)
    d = pd.DataFrame({"id": [1], "a": [50], "s": [1]})
    with pytest.raises(movra.MovraNotFound, match="movra 1.0.0 at .* has no 'init' command"):
        movra.fit(d, id="id", state="s", age="a", dir=tmp_path / "out", bin=old)


@pytest.mark.parametrize("kwargs, error", [
    (dict(id="id", state="s"), "either age="),
    (dict(id="id", state="nope", age="a"), "no column nope"),
])
def test_wrong_arguments_are_refused_before_anything_is_written(movra_bin, tmp_path, kwargs,
                                                                error):
    d = pd.DataFrame({"id": [1], "a": [50], "s": [1]})
    with pytest.raises(ValueError, match=error):
        movra.fit(d, **kwargs, dir=tmp_path / "out", bin=movra_bin)
    assert not (tmp_path / "out").exists()
