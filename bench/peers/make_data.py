#!/usr/bin/python3
"""Writes the data sets of the peer comparison into a folder, the same bytes on every run.

    make_data.py DIR

Every value comes from a counter-based generator (splitmix64 of the data set's seed and the
value's index), so the sets do not depend on numpy's random streams or their versions.
Each set NAME is NAME.x (N rows of its columns, observation after observation) and NAME.y
(the N targets), raw little-endian doubles; DIR/datasets.txt lists them, one a line:
    NAME KIND COLUMNS OBSERVATIONS K
with KIND "fit" (a traced fit of every column), "search" (best K columns of COLUMNS) or
"subsetsB" (the B best selections of every size 1 … K, as leaps' regsubsets gives them),
or "wide" (best K columns of COLUMNS in every mode and share, against K − 1 per selection).
"""
import math
import os
import sys

import numpy as np

MASK = np.uint64(0xFFFFFFFFFFFFFFFF)


def splitmix64(counter):
    z = counter + np.uint64(0x9E3779B97F4A7C15)
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return z ^ (z >> np.uint64(31))


def uniform(seed, count):
    """count values in [-1, 1), from the stream `seed`."""
    with np.errstate(over="ignore"):
        idx = np.arange(count, dtype=np.uint64) + np.uint64(seed) * np.uint64(1 << 40)
        h = splitmix64(idx)
    return (h >> np.uint64(11)).astype(np.float64) * (2.0 / 9007199254740992.0) - 1.0


def fit_set(seed, K, N):
    # Columns with two decimals in [-100, 100], as measured values are; targets a linear
    # function of all of them plus noise.
    x = np.round(uniform(seed, K * N).reshape(N, K) * 100.0, 2)
    w = np.array([(1.25 if c % 2 == 0 else -0.5) * (c + 1) for c in range(K)])
    y = 3.0 + x @ w + uniform(seed + 1, N)
    return x, y


def search_set(seed, n, N, relevant):
    # Candidates in [-1, 1); with `relevant`, the targets follow five of them plus noise,
    # otherwise the targets are noise alone.
    x = uniform(seed, n * N).reshape(N, n)
    return x, search_targets(x, uniform(seed + 1, N), relevant)


def search_targets(x, noise, relevant):
    # The targets of a search set: five of the candidates plus noise at 0.3, or the noise.
    if not relevant:
        return noise
    n = x.shape[1]
    cols = [1, 4, 9 % n, 17 % n, n - 2]
    return 3.0 + x[:, cols] @ np.array([1.0, -2.0, 0.5, 1.5, -0.8]) + 0.3 * noise


def unit_interval(seed, count):
    """count values in (0, 1), from the stream `seed` (the counters of `uniform`)."""
    with np.errstate(over="ignore"):
        idx = np.arange(count, dtype=np.uint64) + np.uint64(seed) * np.uint64(1 << 40)
        h = splitmix64(idx)
    return ((h >> np.uint64(11)).astype(np.float64) + 0.5) * (1.0 / 9007199254740992.0)


def normal(seed, count):
    """count standard normal values from the stream `seed`: Box and Muller's pairs of the
    values 2i and 2i + 1 of unit_interval, both of each pair used. The logarithm, cosine and
    sine are the C library's, one value at a time (numpy's own may take another vector
    path on another processor, and with it other last bits)."""
    u = unit_interval(seed, 2 * ((count + 1) // 2)).reshape(-1, 2)
    out = np.empty(2 * len(u))
    for i, (a, b) in enumerate(u.tolist()):
        r = math.sqrt(-2.0 * math.log(a))
        out[2 * i] = r * math.cos(2.0 * math.pi * b)
        out[2 * i + 1] = r * math.sin(2.0 * math.pi * b)
    return out[:count]


def student_t3(seed, count):
    """count values of Student's t with 3 degrees of freedom from the stream `seed`: a normal
    over the root of the mean of three more squared (values 4i … 4i + 3 of `normal`)."""
    z = normal(seed, 4 * count).reshape(count, 4)
    return z[:, 0] / np.sqrt((z[:, 1] ** 2 + z[:, 2] ** 2 + z[:, 3] ** 2) / 3.0)


def tailed_search_set(seed, n, N, draw, relevant):
    # Candidates and noise drawn by `draw` (normal or student_t3); with `relevant`, the
    # targets follow five candidates as search_set's do (noise at 0.3), otherwise they are
    # the noise alone.
    x = draw(seed, n * N).reshape(N, n)
    return x, search_targets(x, draw(seed + 1, N), relevant)


def wide_sets():
    """Gaussian noise (columns and targets standard normal) at (16, k, 200) and (24, k, 500),
    k = 7 … 12: each k against k − 1 per selection, where every selection is a solve of
    order k + 1."""
    sets = []
    for n, N, seed in ((16, 200, 81), (24, 500, 83)):
        def make(n=n, N=N, seed=seed):
            return normal(seed, n * N).reshape(N, n), normal(seed + 1, N)
        for k in range(7, 13):
            sets.append((f"wide_{n}_{k}_{N}_gaussian", "wide", n, N, k, make))
    return sets


SETS = [
    # name, kind, columns, observations, k, maker
    ("fit_k10", "fit", 10, 100000, 10, lambda: fit_set(11, 10, 100000)),
    ("fit_k30", "fit", 30, 100000, 30, lambda: fit_set(13, 30, 100000)),
    ("search_30_5_relevant", "search", 30, 2000, 5, lambda: search_set(21, 30, 2000, True)),
    ("search_30_5_noise", "search", 30, 2000, 5, lambda: search_set(23, 30, 2000, False)),
    ("search_40_6_relevant", "search", 40, 5000, 6, lambda: search_set(31, 40, 5000, True)),
    ("search_40_6_noise", "search", 40, 5000, 6, lambda: search_set(33, 40, 5000, False)),
    ("subsets_40_10_5000_noise", "subsets1", 40, 5000, 10, lambda: search_set(41, 40, 5000, False)),
    ("subsets_40_10_5000_relevant", "subsets1", 40, 5000, 10, lambda: search_set(43, 40, 5000, True)),
    ("subsets_50_10_500_noise", "subsets1", 50, 500, 10, lambda: search_set(51, 50, 500, False)),
    ("subsets_50_10_500_relevant", "subsets1", 50, 500, 10, lambda: search_set(53, 50, 500, True)),
    ("subsets_40_8_2000_noise", "subsets5", 40, 2000, 8, lambda: search_set(61, 40, 2000, False)),
    ("subsets_40_8_2000_relevant", "subsets5", 40, 2000, 8, lambda: search_set(63, 40, 2000, True)),
    # Gaussian and heavy-tailed tables at (40, 6, 5,000).
    ("search_40_6_gauss_noise", "search", 40, 5000, 6, lambda: tailed_search_set(71, 40, 5000, normal, False)),
    ("search_40_6_gauss_relevant", "search", 40, 5000, 6, lambda: tailed_search_set(73, 40, 5000, normal, True)),
    ("search_40_6_t3_noise", "search", 40, 5000, 6, lambda: tailed_search_set(75, 40, 5000, student_t3, False)),
] + wide_sets()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, kind, cols, obs, k, make in SETS:
        x, y = make()
        assert x.shape == (obs, cols) and y.shape == (obs,)
        x.astype("<f8").tofile(os.path.join(out, name + ".x"))
        y.astype("<f8").tofile(os.path.join(out, name + ".y"))
        lines.append(f"{name} {kind} {cols} {obs} {k}\n")
    with open(os.path.join(out, "datasets.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
