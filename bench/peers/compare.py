#!/usr/bin/python3
"""The peer comparison: makes the data sets, times our DLL builds and the peers in one run,
and prints the ratios against the targets.

    compare.py DATA_DIR LABEL=COMMAND... [--skip-data]

Each LABEL=COMMAND is one of our DLL builds: COMMAND (split on blanks) runs our timing
program on DATA_DIR (bench/wine/peer_ours.cpp), e.g. "i686=wine build/win32/bench/peer_ours.exe".
numpy and leaps run through Debian's own python3 and Rscript. Exits 1 when a best
selection differs from leaps'; the ratios themselves are reported, not enforced.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (what, our set, peer's set or None for our own mode 0 at fraction 1, target ratio)
FIT_TARGETS = {"fit_k10": 1.0, "fit_k30": 1.5}
SEARCH_TARGETS = {"search_30_5_relevant": 1.0, "search_30_5_noise": 1.0,
                  "search_40_6_relevant": 2.0, "search_40_6_noise": 2.0}
VARIANT_TARGET = 1.5


def run(cmd):
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=sys.stderr, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("#"):
            print(line)
    return [line.split() for line in out.splitlines() if line and not line.startswith("#")]


def verdict(ratio, target):
    return "met" if ratio <= target else "NOT met"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    data, builds = args[0], [a.split("=", 1) for a in args[1:]]
    if "--skip-data" not in sys.argv:
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_data.py"), data], check=True)

    numpy = {f[1]: float(f[2]) for f in run(["/usr/bin/python3", os.path.join(HERE, "peer_numpy.py"), data])}
    leaps = {f[1]: (float(f[2]), f[3]) for f in run(["Rscript", os.path.join(HERE, "peer_leaps.R"), data])}
    ok = True
    for label, command in builds:
        fits, searches = {}, {}
        for f in run(command.split() + [data]):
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
            if (mode, fraction) == (0, 1.0) or (name, 0, 1.0) not in searches:
                continue
            base = searches[(name, 0, 1.0)][0]
            r = t / base
            what = f"{name} m{mode} f{fraction:g}"
            print(f"{what:32} {t:9.4f} {base:9.4f} {r:6.2f} {VARIANT_TARGET:6.1f}x {verdict(r, VARIANT_TARGET)}")
    if not ok:
        print("\nA best selection differs from leaps'.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
