"""Running the movra program and reading its tidy tables.

The program is started with an argument list (subprocess without a shell),
so no character of a file name or a value is interpreted by a shell. Each
run reads and writes only inside the folder of its parameter file: the
folder given, or a new temporary one.
"""

from __future__ import annotations

import math
import os
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

# The oldest movra whose command line and tables this package reads.
MIN_VERSION = (1, 0, 0)

# The coordinates of the tables; the columns before them (V1, V2, or the
# covariates' names) identify the covariate combination.
_COORDINATES = {"age", "age_lo", "age_hi", "horizon", "year", "from", "to", "state", "in",
                "label", "label_i", "individuals"}
# Columns that hold names (states, labels), never numbers.
_TEXT = {"from", "to", "state", "in", "group", "term", "label", "weights", "role", "label_i",
         "label_j"}

PathLike = Union[str, os.PathLike]


class MovraError(RuntimeError):
    """movra stopped, or its results could not be read; the message is movra's."""

    def __init__(self, message: str, status: Optional[int] = None,
                 output: Sequence[str] = ()):
        super().__init__(message)
        self.status = status
        self.output = list(output)


class MovraNotFound(MovraError):
    """No usable movra program: missing, not executable, or too old."""


def _version_tuple(text: str) -> tuple:
    return tuple(int(p) for p in text.split("."))


def version(bin: Optional[PathLike] = None) -> str:
    """Returns the version that ``movra --version`` reports ("1.0.0")."""
    path = str(bin) if bin is not None else find_binary()
    try:
        p = subprocess.run([path, "--version"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=60)
    except OSError as e:
        raise MovraNotFound(f"{path} could not be started: {e}") from e
    first = (p.stdout.splitlines() or [""])[0]
    m = re.match(r"^movra ([0-9]+(?:\.[0-9]+)*)", first)
    if p.returncode != 0 or not m:
        raise MovraNotFound(f"'{path} --version' did not answer as movra does (status "
                            f"{p.returncode}, first line '{first}'): is it the movra program?")
    return m.group(1)


def find_binary(bin: Optional[PathLike] = None) -> str:
    """Returns the path of the movra program: ``bin``, else $MOVRA_BIN, else the PATH.

    Raises MovraNotFound, saying which, when there is none, when the file named
    does not exist or is not executable, or when it is older than needed.
    """
    if bin is not None:
        path, how = str(bin), "the argument bin"
    elif os.environ.get("MOVRA_BIN"):
        path, how = os.environ["MOVRA_BIN"], "the environment variable MOVRA_BIN"
    else:
        found = shutil.which("movra")
        if not found:
            raise MovraNotFound(
                "the movra program was not found: install it (bash tools/install.sh in its "
                "sources, or its Debian package) so that it is on the PATH, or give its path "
                "with bin= or the environment variable MOVRA_BIN")
        path, how = found, "the PATH"
    if not os.path.isfile(path):
        raise MovraNotFound(f"the movra program named by {how} does not exist: {path}")
    if not os.access(path, os.X_OK):
        raise MovraNotFound(f"the movra program named by {how} is not executable: {path}")
    v = version(path)
    if _version_tuple(v) < MIN_VERSION:
        need = ".".join(map(str, MIN_VERSION))
        raise MovraNotFound(f"movra {v} at {path} is older than this package needs ({need} "
                            "or later): install a newer movra")
    return os.path.abspath(path)


def _message(output: Sequence[str]) -> str:
    # Runs are made with --quiet: the console holds only the warnings and the
    # errors. The warnings (which did not stop it) are left out when anything
    # else was said; the last 15 lines are kept.
    lines = [l for l in output if l.strip()]
    said = [l for l in lines if not l.startswith("Warning")]
    return "\n".join((said or lines)[-15:])


def _exec(bin: str, args: Sequence[str], cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([bin, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def _fix_arguments(fix: Optional[Mapping[str, float]]) -> list:
    args = []
    for label, value in (fix or {}).items():
        v = float(value)
        if not math.isfinite(v):
            raise ValueError(f"fix: {label} must be a finite number, not {value!r}")
        args += ["--fix", f"{label}={v!r}"]
    return args


@dataclass
class Result:
    """The tables of one movra run, as pandas DataFrames (long form)."""

    parfile: Path
    tables: dict
    status: int = 0
    console: list = field(default_factory=list)

    def __getattr__(self, name):
        tables = self.__dict__.get("tables", {})
        if name in tables:
            return tables[name]
        raise AttributeError(f"this run has no table {name!r}; it has {sorted(tables)}")

    @property
    def dir(self) -> Path:
        return self.parfile.parent

    @property
    def covariates(self) -> list:
        """The covariate columns of the tables by combination."""
        return _covariate_columns(self.tables["expectancies"]) if "expectancies" in self.tables \
            else []

    @property
    def coef(self) -> pd.Series:
        e = self.tables["estimates"]
        return pd.Series(e["estimate"].to_numpy(), index=e["label"], name="estimate")

    @property
    def vcov(self) -> pd.DataFrame:
        labels = list(self.tables["estimates"]["label"])
        cv = self.tables["covariance"]
        m = pd.DataFrame(float("nan"), index=labels, columns=labels)
        for i, j, v in zip(cv["label_i"], cv["label_j"], cv["value"]):
            m.at[i, j] = v
            m.at[j, i] = v
        return m

    @property
    def loglik(self) -> float:
        return -float(self.tables["fit"]["minus_two_log_likelihood"].iloc[0]) / 2

    @property
    def aic(self) -> float:
        return float(self.tables["fit"]["aic"].iloc[0])

    @property
    def verdicts(self) -> str:
        f = self.tables["fit"].iloc[0]
        conv = "converged" if _is_true(f["converged"]) else "did not converge"
        if not _is_true(f["hessian_computed"]):
            hess = "Hessian not computed"
        elif _is_true(f["hessian_positive_definite"]):
            hess = "Hessian positive definite"
        else:
            hess = "Hessian NOT positive definite: standard errors not valid"
        return f"the minimiser {conv}; {hess}"

    def summary(self) -> str:
        """The estimates with their 95 % intervals, -2 log L, AIC and the verdicts."""
        e = self.tables["estimates"]
        cols = [c for c in ("from", "to", "term", "label", "estimate", "se", "lower", "upper",
                            "p_value", "odds_ratio", "role") if c in e.columns]
        f = self.tables["fit"].iloc[0]
        return (f"Movra fit of {self.parfile}\n\n"
                f"{e[cols].to_string(index=False, float_format=lambda x: f'{x:.4g}')}\n\n"
                f"-2 log L {f['minus_two_log_likelihood']:.4f} on {f['free_parameters']} free "
                f"parameters; AIC {f['aic']:.4f}; BIC {f['bic']:.4f}\n{self.verdicts}\n")

    def __repr__(self) -> str:
        f = self.tables["fit"].iloc[0]
        return (f"<movra.Result {self.parfile}: {f['individuals']} individuals, "
                f"-2 log L {f['minus_two_log_likelihood']:.4f}; {self.verdicts}>")

    def expectancies_at(self, ages: Optional[Iterable[float]] = None,
                        initial: Optional[str] = None) -> pd.DataFrame:
        """The expectancies at `ages`, from the initial state `initial` ("all": the totals)."""
        d = self.tables["expectancies"]
        if ages is not None:
            d = d[d["age"].isin(list(ages))]
        if initial is not None:
            d = d[d["from"] == str(initial)]
        return d.reset_index(drop=True)

    @property
    def prevalences(self) -> pd.DataFrame:
        """The stable prevalence with its interval beside the observed prevalence."""
        st, ob = self.tables["prevalence_stable"], self.tables["prevalence_observed"]
        keys = _covariate_columns(st) + ["age", "state"]
        st = st[keys + ["prevalence", "se", "lower", "upper"]].rename(
            columns={"prevalence": "stable"})
        ob = ob[keys + ["prevalence", "count", "total"]].rename(
            columns={"prevalence": "observed"})
        return st.merge(ob, on=keys, how="outer").sort_values(keys).reset_index(drop=True)

    def probabilities(self, kind: str = "onestep") -> pd.DataFrame:
        if kind not in ("onestep", "hstep"):
            raise ValueError("kind: 'onestep' or 'hstep'")
        return self.tables[f"probabilities_{kind}"]

    def plot_expectancies(self, ax=None):
        """Draws the expectancies (weighted over the initial states) by age and state, with
        their 95 % intervals, one panel per covariate group. Needs matplotlib."""
        try:
            import matplotlib.pyplot as plt
        except ImportError as e:  # pragma: no cover - depends on the machine
            raise ImportError("plot_expectancies needs matplotlib "
                              "(apt-get install python3-matplotlib)") from e
        d = self.expectancies_at(initial="all")
        d = d[d["state"] != "all"]
        covs = _covariate_columns(d)
        groups = [("all", d)] if not covs else [
            (", ".join(f"{c} = {v}" for c, v in zip(covs, key if isinstance(key, tuple) else (key,))), g)
            for key, g in d.groupby(covs if len(covs) > 1 else covs[0])]
        if ax is None:
            fig, axes = plt.subplots(1, len(groups), sharey=True, squeeze=False,
                                     figsize=(5 * len(groups), 4))
            axes = list(axes[0])
        else:
            axes = list(ax) if isinstance(ax, (list, tuple)) else [ax] * len(groups)
            fig = axes[0].figure
        for a, (title, g) in zip(axes, groups):
            for state, s in g.groupby("state", sort=False):
                s = s.sort_values("age")
                line, = a.plot(s["age"], s["expectancy"], label=f"state {state}")
                a.fill_between(s["age"], s["lower"], s["upper"], color=line.get_color(),
                               alpha=0.2, linewidth=0)
            a.set_title(title)
            a.set_xlabel("age")
            a.legend()
        axes[0].set_ylabel("years expected in the state (95 % interval)")
        return fig


def _is_true(x) -> bool:
    """True for a logical cell that holds true (numpy's or Python's); not for a missing one."""
    return isinstance(x, (bool, np.bool_)) and bool(x)


def _covariate_columns(d: pd.DataFrame) -> list:
    out = []
    for c in d.columns:
        if c == "group":
            continue
        if c in _COORDINATES:
            break
        out.append(c)
    return out


def _read_csv(path: Path) -> pd.DataFrame:
    header = pd.read_csv(path, nrows=0).columns
    d = pd.read_csv(path, keep_default_na=False, na_values=[""],
                    dtype={c: str for c in header if c in _TEXT})
    for c in d.columns:
        if c in _TEXT or d[c].dtype != object:
            continue
        values = set(d[c].dropna().unique())
        if values and values <= {"true", "false", "TRUE", "FALSE"}:
            d[c] = d[c].map(lambda x: None if pd.isna(x) else str(x).lower() == "true")
    if "in" in d.columns and "state" not in d.columns:
        d = d.rename(columns={"in": "state"})
    return d


def read(parfile: PathLike) -> Result:
    """Reads every tidy table that the run of `parfile` completed.

    The run's manifest lists each file with its size: a table that is missing
    or of another size (a run stopped while writing) raises MovraError, and
    nothing is returned.
    """
    parfile = Path(parfile).resolve()
    base = parfile.name.rsplit(".", 1)[0]
    manifest = parfile.parent / base / "manifest.txt"
    if not manifest.is_file():
        raise MovraError(f"no {manifest}: the run of {parfile} did not complete")
    tables = {}
    for line in manifest.read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        size, name = line.split(" ", 1)
        if not re.fullmatch(re.escape(base) + r"/csv/[^/]+\.csv", name):
            continue
        path = parfile.parent / name
        actual = path.stat().st_size if path.is_file() else None
        if actual != int(size):
            raise MovraError(f"{path}: {'missing' if actual is None else f'{actual} bytes'}, "
                             f"but the manifest {manifest} lists {size} bytes")
        tables[path.stem] = _read_csv(path)
    for t in ("estimates", "fit", "covariance"):
        if t not in tables:
            raise MovraError(f"the run of {parfile} wrote no csv/{t}.csv")
    return Result(parfile=parfile, tables=tables)


def run(parfile: PathLike, *, optimizer: Optional[str] = None,
        fix: Optional[Mapping[str, float]] = None, states: Optional[Sequence[str]] = None,
        allow_unidentified: bool = False, threads: Optional[int] = None,
        bin: Optional[PathLike] = None) -> Result:
    """Runs ``movra --batch --no-graphs`` on an existing parameter file and reads its tables.

    Status 0 and 3 return the Result (3, the covariance matrix not valid, with a
    warning); any other raises MovraError with movra's message.
    """
    exe = find_binary(bin)
    parfile = Path(parfile).resolve()
    if not parfile.is_file():
        raise MovraError(f"no parameter file {parfile}")
    args = ["--batch", "--no-graphs", "--quiet"]
    if threads is not None:
        args += ["--threads", str(int(threads))]
    if optimizer is not None:
        if optimizer not in ("powell", "bfgs"):
            raise ValueError("optimizer: 'powell' or 'bfgs'")
        args += ["--optimizer", optimizer]
    if states is not None:
        args += ["--states", ",".join(states)]
    if allow_unidentified:
        args.append("--allow-unidentified")
    args += _fix_arguments(fix) + ["--", str(parfile)]
    p = _exec(exe, args, parfile.parent)
    output = p.stdout.splitlines()
    if p.returncode not in (0, 3):
        raise MovraError(f"movra stopped (status {p.returncode}) on {parfile}:\n"
                         f"{_message(output)}", p.returncode, output)
    result = read(parfile)
    result.status = p.returncode
    result.console = output
    if p.returncode == 3:
        import warnings
        warnings.warn("movra wrote every table, but the Hessian is not positive definite: the "
                      "standard errors and intervals are missing or not sound "
                      "(see Result.summary())", stacklevel=2)
    return result


def _has_init(exe: str) -> bool:
    """True when the program has the init command: `movra init --help` answers with its
    own usage (a movra without it prints the usage of a run)."""
    p = subprocess.run([exe, "init", "--help"], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    return p.stdout.startswith("Usage: movra init")


def fit(data: pd.DataFrame, *, id: str, state: str, age: Optional[str] = None,
        date: Optional[str] = None, birth: Optional[str] = None,
        death_date: Optional[str] = None, weight: Optional[str] = None,
        covariates: Sequence[str] = (), factors: Sequence[str] = (),
        reference: Optional[Mapping[str, str]] = None,
        death_states: Optional[Sequence[int]] = None, states: Optional[Sequence[str]] = None,
        model: Optional[str] = None, stepm: Optional[int] = None, mle: Optional[int] = None,
        optimizer: Optional[str] = None, fix: Optional[Mapping[str, float]] = None,
        allow_unidentified: bool = False, threads: Optional[int] = None,
        dir: Optional[PathLike] = None, bin: Optional[PathLike] = None) -> Result:
    """Fits the model to `data`, one row per visit (long form).

    Writes the columns used to DIR/data.csv, turns them into movra's input with
    ``movra init`` (DIR/run1.par), runs movra and returns its tables. DIR is
    `dir` (created if needed; what was written stays there) or a new temporary
    folder, removed when the fit fails. Nothing is written outside it.
    """
    exe = find_binary(bin)
    if not isinstance(data, pd.DataFrame):
        raise TypeError("data must be a pandas DataFrame, one row per visit")
    if (age is None) == (date is None or birth is None):
        raise ValueError("give either age= (the age at each visit) or date= and birth=")
    used = [c for c in (id, state, age, date, birth, death_date, weight) if c is not None]
    used += [c for c in covariates if c not in used]
    missing = [c for c in used if c not in data.columns]
    if missing:
        raise ValueError(f"no column {', '.join(map(str, missing))} in data")
    created = dir is None
    if created:
        folder = Path(tempfile.mkdtemp(prefix="movra-"))
    else:
        folder = Path(dir)
        if folder.exists() and not folder.is_dir():
            raise ValueError(f"{folder} is a file, not a folder")
        folder.mkdir(parents=True, exist_ok=True)
        folder = folder.resolve()
    try:
        csv = folder / "data.csv"
        data[used].to_csv(csv, index=False)
        parfile = folder / "run1.par"
        args = ["init", str(csv), "--id", id, "--state", state]

        def opt(flag, value):
            return [] if value is None else [flag, str(value)]

        args += opt("--age", age) + opt("--date", date) + opt("--birth", birth)
        args += opt("--death-date", death_date) + opt("--weight", weight)
        args += opt("--covariates", ",".join(covariates) if covariates else None)
        args += opt("--factor", ",".join(factors) if factors else None)
        for k, v in (reference or {}).items():
            args += ["--reference", f"{k}={v}"]
        args += opt("--death-states",
                    ",".join(map(str, death_states)) if death_states is not None else None)
        args += opt("--states", ",".join(states) if states is not None else None)
        args += opt("--model", model) + opt("--stepm", stepm) + opt("--mle", mle)
        args += ["--force", "-o", str(parfile)]
        p = _exec(exe, args, folder)
        if p.returncode != 0:
            if not _has_init(exe):
                raise MovraNotFound(f"movra {version(exe)} at {exe} has no 'init' command, "
                                    "which fit() needs to write its input: install a newer "
                                    "movra")
            output = p.stdout.splitlines()
            raise MovraError(f"movra init stopped (status {p.returncode}):\n{_message(output)}",
                             p.returncode, output)
        return run(parfile, optimizer=optimizer, fix=fix, allow_unidentified=allow_unidentified,
                   threads=threads, bin=exe)
    except BaseException:
        if created:
            shutil.rmtree(folder, ignore_errors=True)
        raise
