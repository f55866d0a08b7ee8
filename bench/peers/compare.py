#!/usr/bin/python3
"""The peer comparison: makes the data sets, times our DLL builds and the peers in one run,
and prints the ratios against the targets.

    compare.py DATA_DIR LABEL=COMMAND... [subsets:LABEL=COMMAND...] [--skip-data]

Each LABEL=COMMAND is one of our DLL builds: COMMAND (split on blanks) runs our timing
program on DATA_DIR (bench/wine/peer_ours.cpp), e.g. "i686=wine build/win32/bench/peer_ours.exe";
a command ending in --no-wide leaves out the "wide" sets (best k of n, k = 7 … 12).
Each subsets:LABEL=COMMAND runs the best-subsets timing program of one build
(bench/subsets/peer_subsets.cpp) against leaps' regsubsets on the "subsetsB" sets.
numpy and leaps run through Debian's own python3 and Rscript. Exits 1 when a best
selection differs from leaps'; the ratios themselves are reported, not enforced.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (what, our set, peer's set or None for our own mode 0 at fraction 1, target ratio)
FIT_TARGETS = {"fit_k10": 1.0, "fit_k30": 1.5}
SEARCH_TARGETS = {"search_30_5_relevant": 1.0, "search_30_5_noise": 1.0,
                  "search_40_6_relevant": 2.0, "search_40_6_noise": 2.0,
                  "search_40_6_gauss_noise": 2.0, "search_40_6_gauss_relevant": 2.0,
                  "search_40_6_t3_noise": 2.0}
VARIANT_TARGET = 1.5
# The "wide" sets: best k of n on Gaussian noise, k = 7 … 12; each k against k − 1 in the
# same mode and share, per selection the literal search visits (C(n, k) of them).
WIDE_TARGET = 3.0

# The families at (40, 6, 5,000), uniform first, each with its ratios against its own mode 0
# at fraction 1 in one row (make_data.py).
FAMILIES = [("uniform noise", "search_40_6_noise"), ("uniform relevant", "search_40_6_relevant"),
            ("Gaussian noise", "search_40_6_gauss_noise"), ("Gaussian relevant", "search_40_6_gauss_relevant"),
            ("Student t3 noise", "search_40_6_t3_noise")]
VARIANTS = [(1, 1.0), (3, 1.0), (0, 0.8), (1, 0.8), (3, 0.8)]
# Best subsets of every size against regsubsets(nvmax = K, nbest = B, method = "exhaustive").
SUBSETS_TARGETS = {"subsets_40_10_5000_noise": 0.05, "subsets_40_10_5000_relevant": 0.05,
                   "subsets_50_10_500_noise": 0.05, "subsets_50_10_500_relevant": 0.05,
                   "subsets_40_8_2000_noise": 0.1, "subsets_40_8_2000_relevant": 0.1}


def run(cmd):
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=sys.stderr, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("#"):
            print(line)
    return [line.split() for line in out.splitlines() if line and not line.startswith("#")]


def verdict(ratio, target):
    return "met" if ratio <= target else "NOT met"


def compare_subsets(data, builds):
    """Our best-subsets builds against leaps on the subsetsB sets: time, ratio and whether
    every size's selections (and ranks) are leaps' own."""
    leaps = {f[1]: (float(f[2]), f[3]) for f in run(["Rscript", os.path.join(HERE, "peer_leaps_subsets.R"), data])}
    ok = True
    for label, command in builds:
        ours = {f[1]: (float(f[2]), f[3]) for f in run(command.split() + [data])}
        print(f"\n== {label} BestSubsets against leaps' regsubsets, sizes 1 … K (seconds; ratio = ours / leaps)")
        print(f"{'data set':32} {'ours':>9} {'leaps':>9} {'ratio':>7} {'target':>7}  columns")
        for name, target in SUBSETS_TARGETS.items():
            if name not in ours or name not in leaps:
                continue
            t, sel = ours[name]
            r = t / leaps[name][0]
            same = sel == leaps[name][1]
            ok = ok and same
            print(f"{name:32} {t:9.4f} {leaps[name][0]:9.3f} {r:7.4f} {target:6.2f}x {verdict(r, target):8}"
                  f" {'same as leaps at every size and rank' if same else 'DIFFERENT from leaps'}")
            if not same:
                print(f"   ours:  {sel}\n   leaps: {leaps[name][1]}")
    return ok


def compare_wide(searches, leaps):
    """Each "wide" set against the set of one column fewer over the same table, per
    selection; leaps' columns where it answers the same question (mode 0, fraction 1).
    Returns whether every such best selection is leaps'."""
    wide = {}
    for (name, mode, fraction), (t, cols) in searches.items():
        parts = name.split("_")
        if parts[0] != "wide":
            continue
        n, k, N = int(parts[1]), int(parts[2]), int(parts[3])
        wide[(n, N, parts[4], k, mode, fraction)] = (name, t, cols)
    if not wide:
        return True
    ok = True
    print(f"\n{'best k of n, Gaussian noise':32} {'ours':>9} {'per sel.':>9} {'k - 1':>9} {'ratio':>6} {'target':>7}")
    for (n, N, family, k, mode, fraction), (name, t, cols) in sorted(wide.items()):
        per = t / math.comb(n, k)
        before = wide.get((n, N, family, k - 1, mode, fraction))
        what = f"({n}, {k}, {N}) m{mode} f{fraction:g}"
        line = f"{what:32} {t:9.4f} {per * 1e6:7.2f}us"
        if before is not None:
            prev = before[1] / math.comb(n, k - 1)
            r = per / prev
            line += f" {prev * 1e6:7.2f}us {r:6.2f} {WIDE_TARGET:6.1f}x {verdict(r, WIDE_TARGET):8}"
        else:
            line += f" {'':>9} {'':>6} {'':>7} {'':8}"
        if (mode, fraction) == (0, 1.0) and name in leaps:
            same = cols == leaps[name][1]
            ok = ok and same
            line += f" {cols} {'same as leaps' if same else 'leaps: ' + leaps[name][1]}"
        print(line)
    return ok


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    data = args[0]
    builds = [a.split("=", 1) for a in args[1:] if not a.startswith("subsets:")]
    subset_builds = [a[len("subsets:"):].split("=", 1) for a in args[1:] if a.startswith("subsets:")]
    if "--skip-data" not in sys.argv:
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_data.py"), data], check=True)

    numpy = {f[1]: float(f[2]) for f in run(["/usr/bin/python3", os.path.join(HERE, "peer_numpy.py"), data])}
    leaps = {f[1]: (float(f[2]), f[3]) for f in run(["Rscript", os.path.join(HERE, "peer_leaps.R"), data])}
    ok = True
    for label, command in builds:
        fits, searches = {}, {}
        words = command.split()
        extra = [w for w in words if w == "--no-wide"]
        for f in run([w for w in words if w != "--no-wide"] + [data] + extra):
            if f[1] == "fit":
                fits[f[2]] = float(f[3])
            else:
                searches[(f[2], int(f[3]), float(f[4]))] = (float(f[5]), f[6])
        print(f"\n== {label} DLL against the peers (seconds; ratio = ours / theirs)")
        print(f"{'ComputeMatrix, trace included':32} {'ours':>9} {'numpy':>9} {'ratio':>6} {'target':>7}")
        for name, target in FIT_TARGETS.items():
            if name in fits and name in numpy:
                r = fits[name] / numpy[name]
                print(f"{name:32} {fits[name]:9.4f} {numpy[name]:9.4f} {r:6.2f} {target:6.1f}x {verdict(r, target)}")
        print(f"\n{'CreateForecastMatrix mode 0, 1.0':32} {'ours':>9} {'leaps':>9} {'ratio':>6} {'target':>7}  columns")
        for name, target in SEARCH_TARGETS.items():
            key = (name, 0, 1.0)
            if key in searches and name in leaps:
                t, cols = searches[key]
                r = t / leaps[name][0]
                same = cols == leaps[name][1]
                ok = ok and same
                print(f"{name:32} {t:9.4f} {leaps[name][0]:9.4f} {r:6.2f} {target:6.1f}x {verdict(r, target):8}"
                      f" {cols} {'same as leaps' if same else 'leaps: ' + leaps[name][1]}")
        print(f"\n{'other modes, fraction':32} {'ours':>9} {'mode 0':>9} {'ratio':>6} {'target':>7}")
        for (name, mode, fraction), (t, cols) in sorted(searches.items()):
            if (mode, fraction) == (0, 1.0) or (name, 0, 1.0) not in searches or name.startswith("wide_"):
                continue
            base = searches[(name, 0, 1.0)][0]
            r = t / base
            what = f"{name} m{mode} f{fraction:g}"
            print(f"{what:32} {t:9.4f} {base:9.4f} {r:6.2f} {VARIANT_TARGET:6.1f}x {verdict(r, VARIANT_TARGET)}")
        ok = compare_wide(searches, leaps) and ok
        print(f"\n{'(40, 6, 5,000): time / mode 0, f1':32} {'mode 0':>8}" +
              "".join(f" {'m%d f%g' % v:>8}" for v in VARIANTS) + f"  target {VARIANT_TARGET:g}x")
        for family, name in FAMILIES:
            if (name, 0, 1.0) not in searches:
                continue
            base = searches[(name, 0, 1.0)][0]
            cells = [searches[(name,) + v][0] / base if (name,) + v in searches else float("nan") for v in VARIANTS]
            missed = sum(1 for c in cells if not c <= VARIANT_TARGET)
            print(f"{family:32} {base * 1e3:6.2f}ms" + "".join(f" {c:8.2f}" for c in cells) +
                  f"  {'met' if missed == 0 else '%d NOT met' % missed}")
    if subset_builds:
        ok = compare_subsets(data, subset_builds) and ok
    if not ok:
        print("\nA best selection differs from leaps'.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
