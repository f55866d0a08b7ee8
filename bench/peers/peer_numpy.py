#!/usr/bin/python3
"""numpy's least squares on the fit data sets, without a trace: one line per set,
    numpy NAME SECONDS
the fastest of repeated calls of numpy.linalg.lstsq on the design matrix (a column of
ones, then the set's columns), made once before the timing."""
import os
import sys
import time

import numpy as np


def main():
    data = sys.argv[1]
    for line in open(os.path.join(data, "datasets.txt")):
        name, kind, cols, obs, _ = line.split()
        if kind != "fit":
            continue
        cols, obs = int(cols), int(obs)
        x = np.fromfile(os.path.join(data, name + ".x"), dtype="<f8").reshape(obs, cols)
        y = np.fromfile(os.path.join(data, name + ".y"), dtype="<f8")
        a = np.column_stack([np.ones(obs), x])
        best = float("inf")
        start = time.perf_counter()
        runs = 0
        while runs < 3 or time.perf_counter() - start < 1.0:
            t0 = time.perf_counter()
            np.linalg.lstsq(a, y, rcond=None)
            best = min(best, time.perf_counter() - t0)
            runs += 1
        print(f"numpy {name} {best:.6f}", flush=True)


if __name__ == "__main__":
    main()
