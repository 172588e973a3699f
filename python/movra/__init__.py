"""Fit multi-state Markov models of health transitions with the movra program.

    import pandas as pd, movra
    cav = pd.read_csv("cav_long.csv")
    fit = movra.fit(cav, id="PTNUM", state="state", age="age", covariates=["sex"],
                    death_states=[4], fix={"c32": -20})
    fit.expectancies        # a DataFrame, one row per value

The program is found through the argument ``bin``, the environment variable
MOVRA_BIN, or ``movra`` on the PATH.
"""

from ._run import (MovraError, MovraNotFound, Result, find_binary, fit, read, run,
                   version)

__all__ = ["MovraError", "MovraNotFound", "Result", "find_binary", "fit", "read", "run",
           "version"]
__version__ = "1.0.0"
