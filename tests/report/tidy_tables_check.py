#!/usr/bin/env python3
"""Reads the tidy tables of whole runs back with a CSV reader and compares
them value by value with the legacy tables of the same runs, each value
printed at the legacy file's precision: nothing lost, nothing shifted.

Usage: tidy_tables_check.py MOVRA MOVRA_SIM GOLDEN_DIR SCRATCH_DIR

Two runs: the golden run (one covariate) and a simulated survey with two
covariates and an age interaction (model V1+V2*age), which checks the
covariate columns against the legacy block headings.
"""
import csv
import math
import os
import re
import shutil
import subprocess
import sys

FAILURES = []


def fail(msg):
    FAILURES.append(msg)


def run(argv, cwd):
    # No gnuplot nor viewer on the PATH, standard input closed.
    env = {"PATH": os.path.join(cwd, "no-programs")}
    r = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit("%s ended with status %d:\n%s" % (argv, r.returncode, r.stdout.decode()))


def read_csv(path):
    with open(path, newline="") as f:
        raw = f.read()
    # RFC 4180: every record ends with CR LF.
    if raw and not raw.endswith("\r\n") or raw.replace("\r\n", "").count("\n"):
        fail("%s: records are not ended by CR LF" % path)
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def same(path, what, value, fmt, legacy):
    """`value` (a CSV field) printed with `fmt` must read as `legacy`."""
    if "NaN" in legacy:
        if value != "":
            fail("%s %s: legacy %s but CSV %r" % (path, what, legacy, value))
        return
    if value == "":
        fail("%s %s: legacy %s but CSV field empty" % (path, what, legacy))
        return
    printed = fmt % float(value)
    if printed.strip() != legacy.strip():
        fail("%s %s: legacy %s, CSV %s prints %s" % (path, what, legacy, value, printed))


def blocks(path, heading):
    """The data lines of a legacy file grouped under its covariate headings:
    a list of (dict V<n> -> code, [lines])."""
    out = []
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith("#"):
            if heading in line:
                out.append(({"V" + a: b for a, b in re.findall(r"V(\d+)=(\d+)", line)}, []))
            continue
        if line.strip() and out:
            out[-1][1].append(line)
    return out


def covariates_of(row, cv):
    return all(row[k] == v for k, v in cv.items()) and all(
        k in cv for k in row if re.fullmatch(r"V\d+", k))


def check_count(path, rows, n):
    if len(rows) != n:
        fail("%s: %d records, the legacy tables hold %d values" % (path, len(rows), n))


def check_estimates(d, res, states):
    path = os.path.join(d, "csv", "estimates.csv")
    rows = read_csv(path)
    lines = open(res).read().split("\n")
    at = lines.index("# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...")
    legacy = []
    for line in lines[at + 1:]:
        if line.startswith("#"):
            break
        tok = line.split()
        i, j = int(tok[0][0]), int(tok[0][1])
        for c, v in enumerate(tok[1:]):
            legacy.append((i, j, c + 1, v))
    check_count(path, rows, len(legacy))
    for row, (i, j, c, v) in zip(rows, legacy):
        label = "%s%d%d" % (chr(ord("a") + c - 1), i, j)
        if (row["from"], row["to"], row["label"]) != (states[i - 1], states[j - 1], label):
            fail("%s: record %s for %s" % (path, row, label))
        same(path, label, row["estimate"], "%f", v)
        if row["role"] not in ("free", "fixed", "shared"):
            fail("%s %s: role %r" % (path, label, row["role"]))
        if row["role"] == "fixed":
            # Not estimated: no standard error, whatever the Hessian says.
            if row["se"] != "" or row["se_valid"] != "FALSE":
                fail("%s %s: a fixed parameter with se %r, se_valid %s"
                     % (path, label, row["se"], row["se_valid"]))
            continue
        est, se = float(row["estimate"]), float(row["se"])
        if abs(float(row["odds_ratio"]) - math.exp(est)) > 1e-12 * math.exp(est):
            fail("%s %s: odds ratio is not exp(estimate)" % (path, label))
        if abs(float(row["z"]) * se - est) > 1e-9 * max(1.0, abs(est)):
            fail("%s %s: z is not estimate / se" % (path, label))
    return rows


def check_covariance(d, res):
    path = os.path.join(d, "csv", "covariance.csv")
    rows = read_csv(path)
    lines = open(res).read().split("\n")
    at = next(k for k, l in enumerate(lines) if l.startswith("# 232 Cov("))
    tri = []
    for line in lines[at + 1:]:
        if line.startswith("#") or not line.strip():
            break
        tri.append(line.split()[1:])
    n = len(tri)
    check_count(path, rows, n * (n + 1) // 2)
    labels = [r["label_i"] for r in rows if r["label_i"] == r["label_j"]]
    at = 0
    for a in range(n):
        for b in range(a + 1):
            r = rows[at]
            at += 1
            if (r["label_i"], r["label_j"]) != (labels[a], labels[b]):
                fail("%s: record %d is %s, expected (%d,%d)" % (path, at, r, a + 1, b + 1))
            same(path, "(%d,%d)" % (a + 1, b + 1), r["value"], "%.5e", tri[a][b])


def check_fit(d, res, log):
    path = os.path.join(d, "csv", "fit.csv")
    rows = read_csv(path)
    check_count(path, rows, 1)
    m = re.search(r"#Number of iterations = (\d+), -2 Log likelihood = (\S+)", open(res).read())
    r = rows[0]
    if r["iterations"] != m.group(1):
        fail("%s: iterations %s, legacy %s" % (path, r["iterations"], m.group(1)))
    same(path, "-2 log L", r["minus_two_log_likelihood"], "%.12f", m.group(2))
    # The information criteria count the free parameters.
    m2, npar = float(r["minus_two_log_likelihood"]), int(r["free_parameters"])
    if npar > int(r["parameters"]):
        fail("%s: more free parameters than parameters" % path)
    if abs(float(r["aic"]) - (m2 + 2 * npar)) > 1e-9:
        fail("%s: aic" % path)
    if abs(float(r["bic"]) - (m2 + npar * math.log(int(r["individuals"])))) > 1e-9:
        fail("%s: bic" % path)
    # The prevalence's largest standardised difference: the log's, at its 2 decimals.
    m = re.search(r"\nPrevalence: the largest standardised difference .* is z = (\S+) for ",
                  open(log).read())
    if m is None:
        if r["prevalence_max_z"] != "":
            fail("%s: prevalence_max_z %s, none in the log" % (path, r["prevalence_max_z"]))
    else:
        same(path, "prevalence_max_z", r["prevalence_max_z"], "%.2f", m.group(1))
    # The goodness of fit's statistic: the sum of the contributions of its
    # table, and the console's line at its 2 decimals.
    gof = os.path.join(d, "csv", "goodness_of_fit.csv")
    if os.path.exists(gof):
        total = sum(float(c["contribution"]) for c in read_csv(gof))
        if abs(total - float(r["gof_statistic"])) > 1e-9 * (1 + total):
            fail("%s: gof_statistic %s, the cells of %s sum to %r" % (path, r["gof_statistic"], gof, total))
        m = re.search(r"\nGoodness of fit: statistic (\S+) over", open(log).read())
        if m is None:
            fail("%s: no goodness-of-fit line in the log" % log)
        same(path, "gof_statistic", r["gof_statistic"], "%.2f", m.group(1))


def check_stable(d, base, states, nlstate):
    path = os.path.join(d, "csv", "prevalence_stable.csv")
    rows = read_csv(path)
    pl = blocks(os.path.join(d, "pl" + base), "******")
    vpl = blocks(os.path.join(d, "vpl" + base), "******")
    n = 0
    for (cv, lines), (vcv, vlines) in zip(pl, vpl):
        if cv != vcv:
            fail("%s: pl and vpl headings differ: %s %s" % (path, cv, vcv))
        sub = [r for r in rows if covariates_of(r, cv)]
        se_at = {}
        for line in vlines:
            tok = line.split()
            for i, (x, s) in enumerate(re.findall(r"(\S+) \((\S+)\)", line)):
                se_at[(tok[0], i + 1)] = (x, s)
        for line in lines:
            tok = line.split()
            pairs = tok[1:1 + 2 * len(cv)]
            if {"V" + pairs[2 * z]: pairs[2 * z + 1] for z in range(len(cv))} != cv:
                fail("%s: covariate columns of %r" % (path, line))
            for i, v in enumerate(tok[1 + 2 * len(cv):]):
                r = next((r for r in sub if r["age"] == tok[0] and r["state"] == states[i]), None)
                n += 1
                if r is None:
                    fail("%s: no record for %s age %s state %d" % (path, cv, tok[0], i + 1))
                    continue
                same(path, "%s age %s" % (cv, tok[0]), r["prevalence"], "%.5f", v)
                if (tok[0], i + 1) in se_at:
                    x, s = se_at[(tok[0], i + 1)]
                    same(path, "%s age %s (vpl)" % (cv, tok[0]), r["prevalence"], "%.5f", x)
                    same(path, "%s age %s se" % (cv, tok[0]), r["se"], "%.5f", s)
    check_count(path, rows, n)


def check_onestep(d, base, states, nlstate, ns):
    path = os.path.join(d, "csv", "probabilities_onestep.csv")
    rows = read_csv(path)
    at = 0
    for cv, lines in blocks(os.path.join(d, "prob" + base), "Variable"):
        for line in lines:
            vals = re.findall(r"(\S+) \(\s*(\S+)\)", line)
            age = line.split()[0]
            for m, (x, s) in enumerate(vals):
                if at >= len(rows):
                    fail("%s: too few records" % path)
                    return
                r = rows[at]
                at += 1
                i, j = m // ns + 1, m % ns + 1
                if not covariates_of(r, cv) or (r["age"], r["from"], r["to"]) != (
                        age, states[i - 1], states[j - 1]):
                    fail("%s: record %d is %s, expected %s age %s %d-%d" % (path, at, r, cv, age, i, j))
                same(path, "%s age %s p%d-%d" % (cv, age, i, j), r["probability"], "%.3e", x)
                same(path, "%s age %s p%d-%d se" % (cv, age, i, j), r["se"], "%.3e", s)
    check_count(path, rows, at)


def check_hstep(d, base, states, nlstate, ns):
    path = os.path.join(d, "csv", "probabilities_hstep.csv")
    rows = read_csv(path)
    at = 0
    for cv, lines in blocks(os.path.join(d, "pij" + base), "V"):
        for line in lines:
            tok = line.split()
            x, to_age = tok[1], tok[2]
            for m, v in enumerate(tok[3:]):
                if at >= len(rows):
                    fail("%s: too few records" % path)
                    return
                r = rows[at]
                at += 1
                i, j = m // ns + 1, m % ns + 1
                if not covariates_of(r, cv) or (r["from"], r["to"]) != (states[i - 1], states[j - 1]):
                    fail("%s: record %d is %s, expected %s %d-%d" % (path, at, r, cv, i, j))
                same(path, "%s x %s" % (cv, x), r["age"], "%3.f", x)
                same(path, "%s x %s h" % (cv, x), str(float(r["age"]) + float(r["horizon"])), "%3.f", to_age)
                same(path, "%s x %s age %s %d-%d" % (cv, x, to_age, i, j), r["probability"], "%.5f", v)
    check_count(path, rows, at)


def check_observed(d, base, states, nlstate):
    path = os.path.join(d, "csv", "prevalence_observed.csv")
    rows = read_csv(path)
    at = 0
    for cv, lines in blocks(os.path.join(d, "p" + base), "Variable"):
        for line in lines:
            tok = line.split()
            for j in range(nlstate):
                x, prev, q, n = tok[4 * j:4 * j + 4]
                r = rows[at] if at < len(rows) else None
                at += 1
                if r is None or not covariates_of(r, cv) or (r["age"], r["state"]) != (x, states[j]):
                    fail("%s: record %d is %s, expected %s age %s state %d" % (path, at, r, cv, x, j + 1))
                    continue
                what = "%s age %s state %d" % (cv, x, j + 1)
                same(path, what, r["prevalence"], "%.5f", prev)
                same(path, what + " count", r["count"], "%.0f", q)
                same(path, what + " total", r["total"], "%.0f", n)
    check_count(path, rows, at)


VARIANTS = {"stable": "-stablbased-", "population": "-populbased-",
            "population_smoothed": "-populbased-mobilav-"}


def check_expectancies(d, base, states, nlstate, ns):
    path = os.path.join(d, "csv", "expectancies.csv")
    rows = read_csv(path)
    by_state = [r for r in rows if r["from"] != "all" and r["state"] != "all"]
    totals = [r for r in rows if r["from"] == "all"]
    # The total from each state: the sum of its e_ij, with an SE of its own
    # and an interval on the log scale around it.
    from_state = {}
    for r in rows:
        if r["from"] != "all" and r["state"] != "all":
            key = tuple(r[c] for c in r if c.startswith("V")) + (r["age"], r["from"])
            from_state[key] = from_state.get(key, 0.0) + float(r["expectancy"])
    for r in rows:
        if r["from"] == "all" or r["state"] != "all":
            continue
        key = tuple(r[c] for c in r if c.startswith("V")) + (r["age"], r["from"])
        what = "%s age %s e%s." % (key[:-2], r["age"], r["from"])
        if key not in from_state or abs(float(r["expectancy"]) - from_state.pop(key)) > 1e-9 * (
                1 + abs(float(r["expectancy"]))):
            fail("%s %s: not the sum of its e_ij" % (path, what))
        elif r["se"] == "" or not float(r["lower"]) < float(r["expectancy"]) < float(r["upper"]):
            fail("%s %s: SE %r, interval %r..%r" % (path, what, r["se"], r["lower"], r["upper"]))
    if from_state:
        fail("%s: %d starting states without their total" % (path, len(from_state)))
    at = 0
    for cv, lines in blocks(os.path.join(d, "e" + base), "******"):
        for line in lines:
            age = line.split()[0]
            for m, (x, se) in enumerate(re.findall(r"(\S+) \((\S+)\)", line)):
                i, j = m // nlstate + 1, m % nlstate + 1
                r = by_state[at] if at < len(by_state) else None
                at += 1
                if r is None or not covariates_of(r, cv) or (r["age"], r["from"], r["state"]) != (
                        age, states[i - 1], states[j - 1]) or r["weights"] != "":
                    fail("%s: record %s, expected %s age %s e%d%d" % (path, r, cv, age, i, j))
                    continue
                same(path, "%s age %s e%d%d" % (cv, age, i, j), r["expectancy"], "%9.4f", x)
                same(path, "%s age %s e%d%d se" % (cv, age, i, j), r["se"], "%.4f", se)
    check_count(path, by_state, at)
    at = 0
    weights = set()
    for cv, lines in blocks(os.path.join(d, "t" + base), "******"):
        for line in lines:
            age = line.split()[0]
            for m, (x, se) in enumerate(re.findall(r"(\S+) \(\s*(\S+)\)", line)):
                into = "all" if m == 0 else states[m - 1]
                r = totals[at] if at < len(totals) else None
                at += 1
                if r is None or not covariates_of(r, cv) or (r["age"], r["state"]) != (age, into):
                    fail("%s: record %s, expected %s age %s total in %s" % (path, r, cv, age, into))
                    continue
                weights.add(r["weights"])
                same(path, "%s age %s e.%s" % (cv, age, into), r["expectancy"], "%7.3f", x)
                same(path, "%s age %s e.%s se" % (cv, age, into), r["se"], "%7.3f", se)
    check_count(path, totals, at)
    return weights


def check_mortality(d, base, states, nlstate, ns, cvs):
    path = os.path.join(d, "csv", "mortality.csv")
    rows = read_csv(path)
    n = 0
    for weights, variant in VARIANTS.items():
        for k, cv in enumerate(cvs):
            legacy = os.path.join(d, "prmorprev%d%s%s" % (k + 1, variant, base))
            sub = [r for r in rows if r["weights"] == weights and covariates_of(r, cv)]
            if not os.path.exists(legacy):
                if sub:
                    fail("%s: %d %s records of %s, no legacy file" % (path, len(sub), weights, cv))
                continue
            at = 0
            for line in open(legacy):
                if line.startswith("#") or not line.strip():
                    continue
                tok = line.split()
                for j in range(nlstate + 1, ns + 1):
                    off = 2 + (j - nlstate - 1) * (2 + 2 * nlstate)
                    r = sub[at] if at < len(sub) else None
                    at += 1
                    if r is None or (r["age"], r["to"]) != (tok[0], states[j - 1]):
                        fail("%s: record %s, expected %s age %s" % (path, r, legacy, tok[0]))
                        continue
                    same(path, "%s age %s" % (legacy, tok[0]), r["probability"], "%11.3e", tok[off])
                    same(path, "%s age %s se" % (legacy, tok[0]), r["se"], "%11.3e", tok[off + 1])
            check_count(legacy, sub, at)
            n += at
    check_count(path, rows, n)


def check_forecast(d, base, states, nlstate, ns):
    """csv/forecast.csv against the "f" file: per projection year and age,
    for each state j the P_ij of each live state i, then p.j ("all")."""
    legacy = os.path.join(d, "f" + base)
    path = os.path.join(d, "csv", "forecast.csv")
    if not os.path.exists(legacy):
        if os.path.exists(path):
            fail("%s written without a forecast" % path)
        return
    rows = read_csv(path)
    at = 0
    for cv, lines in blocks(legacy, "hpijx"):
        for line in lines:
            tok = line.split()
            ncv = len(cv)
            year, age, values = tok[ncv * 2], tok[ncv * 2 + 1], tok[ncv * 2 + 2:]
            v = 0
            for j in range(1, ns + 1):
                for i in range(1, nlstate + 2):
                    r = rows[at] if at < len(rows) else None
                    at += 1
                    frm = states[i - 1] if i <= nlstate else "all"
                    if r is None or not covariates_of(r, cv) or (
                            r["year"], r["age"], r["from"], r["to"]) != (year, age, frm,
                                                                         states[j - 1]):
                        fail("%s: record %s, expected %s %s %s->%s" % (path, r, year, age, frm, j))
                    else:
                        same(path, "%s %s %s->%s" % (year, age, frm, j), r["probability"],
                             "%.3f", values[v])
                    v += 1
    check_count(path, rows, at)


def check_transitions(d, log, states, nlstate, ns):
    """csv/transitions.csv against the tables of observed transitions in the
    log: the events, and the person-years at one decimal."""
    rows = read_csv(os.path.join(d, "csv", "transitions.csv"))
    tables = []
    lines = open(log).read().split("\n")
    for k, line in enumerate(lines):
        if line.startswith("Observed transitions"):
            tables.append([l.split() for l in lines[k + 2:k + 2 + nlstate]])
    at = 0
    for table in tables:
        for i, tok in enumerate(table, start=1):
            for j in range(1, ns + 1):
                r = rows[at] if at < len(rows) else None
                at += 1
                if r is None or (r["from"], r["to"]) != (states[i - 1], states[j - 1]):
                    fail("transitions.csv: record %s, expected %d->%d" % (r, i, j))
                    continue
                if r["events"] != tok[j]:
                    fail("transitions.csv %d->%d: %s events, log %s" % (i, j, r["events"], tok[j]))
                same("transitions.csv", "%d person-years" % i, r["person_years"], "%.1f", tok[ns + 1])
    check_count("transitions.csv", rows, at)


# The logical columns, and the words that R reserves: no column may be named
# after one (R's read.csv renames it, `in` to `in.`). Python's keywords are
# not all avoided: `from` stays, and pandas reads it as t["from"].
LOGICAL = {"estimates.csv": ["se_valid"],
           "fit.csv": ["converged", "hessian_computed", "hessian_positive_definite"]}
RESERVED = {"if", "else", "repeat", "while", "function", "for", "next", "break", "TRUE",
            "FALSE", "NULL", "Inf", "NaN", "NA", "in"}

PANDAS_CHECK = """
import sys, pandas as pd
for path, cols in zip(sys.argv[1::2], sys.argv[2::2]):
    t = pd.read_csv(path)
    for c in cols.split(","):
        if t[c].notna().all() and t[c].dtype != bool:
            print("%s %s: pandas reads %s, not bool" % (path, c, t[c].dtype))
"""

R_CHECK = """
a <- commandArgs(TRUE)
for (k in seq(1, length(a), 2)) {
  t <- read.csv(a[k])
  for (c in strsplit(a[k + 1], ",")[[1]])
    if (!is.logical(t[[c]])) cat(a[k], c, ": read.csv reads", class(t[[c]]), "not logical\\n")
}
"""


def check_readers(d):
    """Every table's columns avoid the reserved words; R and pandas read the
    logical columns as logicals (each checked when it is installed)."""
    for name in sorted(os.listdir(os.path.join(d, "csv"))):
        if not name.endswith(".csv"):
            continue
        header = next(csv.reader(open(os.path.join(d, "csv", name), newline="")))
        for col in header:
            if col in RESERVED:
                fail("%s: a column named %r, a reserved word" % (name, col))
    if not os.path.exists(os.path.join(d, "csv", "README.txt")):
        fail("%s: no README.txt in csv/" % d)
    args = []
    for name, cols in LOGICAL.items():
        args += [os.path.join(d, "csv", name), ",".join(cols)]
    for interpreter in (sys.executable, "/usr/bin/python3"):
        ok = subprocess.run([interpreter, "-c", "import pandas"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode == 0 if os.path.exists(interpreter) else False
        if ok:
            r = subprocess.run([interpreter, "-c", PANDAS_CHECK] + args, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            for line in r.stdout.decode().splitlines():
                fail(line)
            break
    rscript = shutil.which("Rscript")
    if rscript:
        r = subprocess.run([rscript, "-e", R_CHECK] + args, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        for line in r.stdout.decode().splitlines():
            fail(line)


def check_run(workdir, par, nlstate, ndeath, options=()):
    run([MOVRA] + list(options) + [par], workdir)
    name = par[:-len(".par")]
    d = os.path.join(workdir, name)
    res = os.path.join(workdir, "r" + name + ".par")
    base = "r" + name + ".txt"
    states = [str(s) for s in range(1, nlstate + ndeath + 1)]
    ns = nlstate + ndeath
    check_estimates(d, res, states)
    check_covariance(d, res)
    check_fit(d, res, os.path.join(workdir, name + ".log"))
    check_stable(d, base, states, nlstate)
    check_onestep(d, base, states, nlstate, ns)
    check_hstep(d, base, states, nlstate, ns)
    check_observed(d, base, states, nlstate)
    weights = check_expectancies(d, base, states, nlstate, ns)
    cvs = [cv for cv, _ in blocks(os.path.join(d, "e" + base), "******")]
    check_mortality(d, base, states, nlstate, ns, cvs)
    check_forecast(d, base, states, nlstate, ns)
    check_transitions(d, os.path.join(workdir, name + ".log"), states, nlstate, ns)
    check_readers(d)
    return weights


MOVRA, SIM, GOLDEN, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
shutil.rmtree(SCRATCH, ignore_errors=True)
one = os.path.join(SCRATCH, "one")
two = os.path.join(SCRATCH, "two")
os.makedirs(one)
os.makedirs(two)
shutil.copy(os.path.join(GOLDEN, "golden.par"), one)
shutil.copy(os.path.join(GOLDEN, "golden.txt"), one)
if check_run(one, "golden.par", 2, 1) != {"population_smoothed"}:
    fail("golden (pop_based=1, mov_average=1): totals not marked population_smoothed")
run([SIM, "--out", "two", "--n", "200", "--ncov", "2", "--model", "V1+V2*age", "--waves", "3",
     "--stepm", "12", "--seed", "5", "--age-min", "60", "--age-max", "85"], two)
if check_run(two, "two.par", 2, 1) != {"stable"}:
    fail("two (pop_based=0): totals not marked stable")
terms = [r["term"] for r in read_csv(os.path.join(two, "two", "csv", "estimates.csv"))[:4]]
if terms != ["intercept", "age", "V1", "V2*age"]:
    fail("estimates.csv terms of model V1+V2*age: %s" % terms)
header = next(csv.reader(open(os.path.join(two, "two", "csv", "prevalence_stable.csv"))))
if header[:3] != ["V1", "V2", "age"]:
    fail("prevalence_stable.csv of two covariates starts with %s" % header[:3])

# The same survey with c12 fixed at 0 and d12 = d13 shared: the tables still
# agree with the legacy files, the fixed estimate is its value, the shared
# estimates are equal, and the criteria count the free parameters.
three = os.path.join(SCRATCH, "three")
os.makedirs(three)
for f in ("two.par", "two.txt"):
    shutil.copy(os.path.join(two, f), three)
check_run(three, "two.par", 2, 1, ["--fix", "c12=0", "--equal", "d12,d13"])
est = {r["label"]: r for r in read_csv(os.path.join(three, "two", "csv", "estimates.csv"))}
if (est["c12"]["role"], float(est["c12"]["estimate"])) != ("fixed", 0.0):
    fail("estimates.csv with --fix c12=0: %s" % est["c12"])
if est["d12"]["estimate"] != est["d13"]["estimate"] or est["d12"]["role"] != "shared":
    fail("estimates.csv with --equal d12,d13: %s %s" % (est["d12"], est["d13"]))
if sum(r["role"] == "free" for r in est.values()) != len(est) - 3:
    fail("estimates.csv with one fixed and two shared: roles %s"
         % [r["role"] for r in est.values()])
fit = read_csv(os.path.join(three, "two", "csv", "fit.csv"))[0]
if (int(fit["parameters"]), int(fit["free_parameters"])) != (len(est), len(est) - 2):
    fail("fit.csv with one fixed and two shared: %s" % fit)

for f in FAILURES[:30]:
    print(f)
per_file = {}
for f in FAILURES:
    per_file[f.split(" ")[0]] = per_file.get(f.split(" ")[0], 0) + 1
for name, n in sorted(per_file.items()):
    print("%6d in %s" % (n, name))
print("%d failures" % len(FAILURES))
sys.exit(1 if FAILURES else 0)
