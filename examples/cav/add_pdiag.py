#!/usr/bin/env python3
"""Writes cav_pdiag.txt: cav.txt with the primary diagnosis as a second covariate.

The diagnosis (pdiag) of each patient comes from the long form of the same data
set (one row per visit, column PTNUM and pdiag, the same for every visit of a
patient), coded 0 IHD (ischaemic heart disease), 1 IDC (idiopathic dilated
cardiomyopathy), 2 other (every other diagnosis, or none recorded). The code is
inserted after V1 (sex), before the weight; the rest of each line is kept.

    python3 add_pdiag.py /path/to/cav_long.csv   # run in examples/cav
"""
import csv
import sys

CODES = {"IHD": 0, "IDC": 1}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: add_pdiag.py CAV_LONG.csv")
    pdiag = {}
    with open(sys.argv[1], newline="") as f:
        for row in csv.DictReader(f):
            code = CODES.get(row["pdiag"], 2)
            if pdiag.setdefault(row["PTNUM"], code) != code:
                sys.exit(f"patient {row['PTNUM']}: two diagnoses")
    with open("cav.txt") as f, open("cav_pdiag.txt", "w", newline="\n") as out:
        for n, line in enumerate(f, 1):
            fields = line.split()
            if fields[0] not in pdiag:
                sys.exit(f"cav.txt:{n}: patient {fields[0]} is not in {sys.argv[1]}")
            fields.insert(2, str(pdiag[fields[0]]))
            out.write(" ".join(fields) + "\n")


if __name__ == "__main__":
    main()
