#!/usr/bin/env python3
"""The accurate fit of 100,000 x 10 with every statistic against numpy's lstsq on the same
seeded data in the same run. Usage: regression_speed.py WORKDIR NAME=COMMAND...
Each COMMAND (our regression_speed program, host or under Wine) gets the data file; the
ratio of its best time to numpy's best time is printed (target: at most 1.0)."""
import os
import subprocess
import sys
import time

import numpy as np


def main():
    work, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(20270101)
    n, p = 100_000, 10
    x = rng.standard_normal((n, p))
    y = 1.0 + x @ rng.standard_normal(p) + rng.standard_normal(n)
    path = os.path.join(work, "regression_100000x10.bin")
    with open(path, "wb") as f:
        f.write(np.array([n, p], dtype="<i8").tobytes())
        f.write(x.astype("<f8").tobytes())
        f.write(y.astype("<f8").tobytes())
    design = np.column_stack([np.ones(n), x])
    best = float("inf")
    for _ in range(20):
        start = time.perf_counter()
        np.linalg.lstsq(design, y, rcond=None)
        best = min(best, time.perf_counter() - start)
    print(f"numpy lstsq (design with its column of ones given): {best * 1e3:8.2f} ms")
    failed = False
    for program in programs:
        name, command = program.split("=", 1)
        out = subprocess.run(command.split() + [path, "20"], capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{name}: failed: {out.stderr.strip()}")
            failed = True
            continue
        seconds = float(out.stdout.split()[1])
        ratio = seconds / best
        print(f"{name:>28}: {seconds * 1e3:8.2f} ms  = {ratio:5.2f} x numpy   {out.stdout.strip()}")
        failed = failed or ratio > 1.0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
