import re
import warnings

import numpy as np
import pandas as pd
import pytest

import movra


def test_a_runs_tables_come_back_as_dataframes_with_consistent_figures(movra_bin, cav_folder):
    d = cav_folder()
    r = movra.run(d / "cav12.par", fix={"c32": -20}, bin=movra_bin)
    assert r.status == 0
    assert len(r.coef) == 27 and r.coef["c32"] == -20
    v = r.vcov
    assert v.shape == (27, 27)
    assert np.allclose(v.to_numpy(), v.to_numpy().T, equal_nan=True)
    assert (v.loc["c32"] == 0).all()
    assert -2 * r.loglik == r.fit["minus_two_log_likelihood"].iloc[0]
    assert r.aic == pytest.approx(-2 * r.loglik + 2 * 26, rel=1e-12)
    assert r.estimates["se_valid"].dtype == bool
    assert r.estimates.set_index("label").loc["c32", "role"] == "fixed"
    assert "converged; Hessian positive definite" in r.verdicts
    assert "-2 log L 3912.81" in r.summary()
    e = r.expectancies_at(range(40, 61), initial="all")
    assert set(e["age"]) == set(range(40, 61))
    assert {"V1", "state", "expectancy", "lower", "upper"} <= set(e.columns)
    p = r.prevalences
    sums = p.groupby(["V1", "age"])["stable"].sum(min_count=1).dropna()
    # The stable prevalence comes from an iteration stopped within a tolerance.
    assert (abs(sums - 1) < 5e-3).all()
    assert len(r.probabilities("onestep")) == len(r.probabilities_onestep)


def test_the_expectancies_are_the_legacy_files_numbers_to_its_printed_digits(movra_bin,
                                                                              cav_folder):
    d = cav_folder()
    r = movra.run(d / "cav12.par", fix={"c32": -20}, bin=movra_bin)
    # The "e" file: a block per combination ("#****** V1=0 ******"), then per
    # age "age e11 (se) e12 (se) ... e33 (se)", 4 decimals.
    rows, v1 = [], None
    for line in (d / "cav12" / "ercav12.txt").read_text().splitlines():
        m = re.match(r"^#\*+ V1=(\d+)", line)
        if m:
            v1 = int(m.group(1))
        if not re.match(r"^ *\d", line):
            continue
        x = [float(t) for t in line.replace("(", " ").replace(")", " ").split()]
        for k in range(9):
            rows.append((v1, x[0], str(k // 3 + 1), str(k % 3 + 1), x[1 + 2 * k], x[2 + 2 * k]))
    legacy = pd.DataFrame(rows, columns=["V1", "age", "from", "state", "e", "e_se"])
    m = legacy.merge(r.expectancies, on=["V1", "age", "from", "state"])
    assert len(m) == len(legacy) > 100
    half_digit = 0.5e-4 + 1e-12
    assert (abs(m["expectancy"] - m["e"]) <= half_digit).all()
    assert (abs(m["se"] - m["e_se"]) <= half_digit).all()


def test_folder_names_with_shell_metacharacters_reach_the_program_as_they_are(movra_bin,
                                                                              cav_folder,
                                                                              tmp_path):
    name = "a b;touch PWNED$(touch PWNED2)`touch PWNED3`'q\"&|*"
    d = cav_folder(name)
    r = movra.run(d / "cav12.par", fix={"c32": -20}, bin=movra_bin)
    assert r.status == 0 and r.dir.name == name
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_a_run_that_stops_raises_with_movras_message(movra_bin, cav_folder):
    d = cav_folder()
    with pytest.raises(movra.MovraError, match=r"(?s)status 2.*c32.*--fix c32=-20") as e:
        movra.run(d / "cav12.par", bin=movra_bin)
    assert e.value.status == 2
    with pytest.raises(movra.MovraError, match="no parameter 'c99'"):
        movra.run(d / "cav12.par", fix={"c99": 1}, bin=movra_bin)
    with pytest.raises(ValueError, match="finite"):
        movra.run(d / "cav12.par", fix={"c32": float("inf")}, bin=movra_bin)
    with pytest.raises(movra.MovraError, match="no parameter file"):
        movra.run(d / "nothing.par", bin=movra_bin)


def test_a_covariance_that_is_not_valid_warns_and_gives_the_tables(movra_bin, cav_folder):
    d = cav_folder()
    with pytest.warns(UserWarning, match="Hessian is not positive definite"):
        r = movra.run(d / "cav12.par", allow_unidentified=True, bin=movra_bin)
    assert r.status == 3 and not r.estimates["se_valid"].any()


def test_a_table_the_manifest_does_not_vouch_for_is_an_error(movra_bin, cav_folder):
    d = cav_folder()
    movra.run(d / "cav12.par", fix={"c32": -20}, bin=movra_bin)
    csv = d / "cav12" / "csv" / "expectancies.csv"
    csv.write_text("\n".join(csv.read_text().splitlines()[:10]))
    with pytest.raises(movra.MovraError, match=r"expectancies.csv: \d+ bytes, but the manifest"):
        movra.read(d / "cav12.par")
    (d / "cav12" / "manifest.txt").unlink()
    with pytest.raises(movra.MovraError, match="did not complete"):
        movra.read(d / "cav12.par")


def test_the_expectancies_plot_has_a_panel_per_sex_with_bands(movra_bin, cav_folder):
    mpl = pytest.importorskip("matplotlib")
    mpl.use("Agg")
    d = cav_folder()
    r = movra.run(d / "cav12.par", fix={"c32": -20}, bin=movra_bin)
    fig = r.plot_expectancies()
    axes = fig.axes
    assert [a.get_title() for a in axes] == ["V1 = 0", "V1 = 1"]
    assert all(len(a.lines) == 3 and len(a.collections) == 3 for a in axes)
