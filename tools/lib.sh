# Shared shell functions of ./run: toolchain install, the three builds, the Wine prefix.
# Sourced by ./run; expects the project root as the working directory.

ROOT=$PWD
BUILD=${TARNIX_BUILD:-$ROOT/build}
JOBS=${TARNIX_JOBS:-$(nproc)}
WINEPREFIX="$BUILD/wineprefix"
source "$ROOT/tools/wine-env.sh"
# One 64-bit prefix runs both bitnesses; WINE64 starts the 64-bit tools (regsvr32,
# cscript), plain `wine` the 32-bit ones.
WINE64=/usr/lib/wine/wine64

say() { printf '\n== %s\n' "$*"; }

# --- toolchain -------------------------------------------------------------------------
HOST_PKGS="cmake g++ make googletest libbenchmark-dev libboost-math-dev"
CROSS_PKGS="g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix mingw-w64-tools"
WINE_PKGS="wine wine32:i386 wine64"
DIST_PKGS="wixl msitools python3"
FUZZ_PKGS="clang libfuzzer-14-dev"

pkg_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || echo "$p"
  done
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"
  else echo "need root to run: $*" >&2; return 1; fi
}

install_deps() {
  local missing
  missing=$(pkg_missing $HOST_PKGS $CROSS_PKGS $WINE_PKGS $DIST_PKGS $FUZZ_PKGS | tr '\n' ' ')
  if [ -n "${missing// /}" ]; then
    say "installing: $missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
  fi
  command -v i686-w64-mingw32-g++-posix >/dev/null || { echo "mingw posix compiler missing" >&2; return 1; }
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "mingw x86-64 posix compiler missing" >&2; return 1; }
  command -v wine >/dev/null || { echo "wine missing" >&2; return 1; }
  [ -x "$WINE64" ] || { echo "64-bit wine loader missing" >&2; return 1; }
}

# The tools that ./run bench --peers compares against: numpy (Debian's own python3) and
# R with the leaps package. Installed only for that command.
PEER_PKGS="python3 python3-numpy r-base-core r-cran-leaps"
install_peers() {
  local missing
  missing=$(pkg_missing $PEER_PKGS | tr '\n' ' ')
  [ -n "${missing// /}" ] || return 0
  say "installing the peers: $missing"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends $missing || {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends $missing
  }
}

# --- builds ------------------------------------------------------------------------------
# Fingerprint of what a configure step reads: its arguments and every CMake input of the
# tree (names and contents), so that an added, changed or removed CMake file is noticed.
cmake_inputs_stamp() { # extra cmake args...
  {
    printf '%s\n' "$@"
    find "$ROOT" -path "$BUILD" -prune -o -path "$ROOT/.git" -prune -o \
      \( -name CMakeLists.txt -o -name '*.cmake' -o -name '*.in' \) -type f -print |
      LC_ALL=C sort | while read -r f; do printf '%s\n' "$f"; cat "$f"; done
  } | cksum
}

# Configures a build tree when it has none yet or when its CMake inputs or arguments
# changed since it was last configured.
configure() { # dir, extra cmake args...
  local dir=$1; shift
  local stamp; stamp=$(cmake_inputs_stamp "$@")
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.configure-stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -f "$dir/.configure-stamp"
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null || return 1
    printf '%s\n' "$stamp" >"$dir/.configure-stamp"
  fi
}

build_host()  { say "host build";  configure "$BUILD/host" && cmake --build "$BUILD/host" -j "$JOBS"; }
build_asan()  { say "sanitizer build (address, undefined)"
                configure "$BUILD/asan" -DTARNIX_SANITIZE=ON -DTARNIX_BENCH=OFF &&
                cmake --build "$BUILD/asan" -j "$JOBS"; }
build_win32() { say "i686 DLL build"
                configure "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
                  -DTARNIX_WINEPREFIX="$WINEPREFIX" &&
                cmake --build "$BUILD/win32" -j "$JOBS"; }
build_win64() { say "x86-64 DLL build"
                configure "$BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" \
                  -DTARNIX_WINEPREFIX="$WINEPREFIX" -DTARNIX_PEER_BUILD="$BUILD/win32" &&
                cmake --build "$BUILD/win64" -j "$JOBS"; }

# Only what the installer, the SDK and the demo hold: each bitness's Tarnix.dll and the
# type library with its generated header (no tests, benchmarks or fuzz driver).
build_dll() { # win32 | win64
  local bits=$1 toolchain=mingw-i686 extra=()
  if [ "$bits" = win64 ]; then toolchain=mingw-x86_64; extra=(-DTARNIX_PEER_BUILD="$BUILD/win32"); fi
  say "$([ "$bits" = win32 ] && echo i686 || echo x86-64) DLL only"
  configure "$BUILD/$bits" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$toolchain.cmake" \
    -DTARNIX_WINEPREFIX="$WINEPREFIX" "${extra[@]}" &&
  cmake --build "$BUILD/$bits" -j "$JOBS" --target Tarnix tarnix_typelib
}

# The host fuzzing build: clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
build_fuzz()  { say "fuzzing build (clang, libFuzzer, address, undefined)"
                configure "$BUILD/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                  -DTARNIX_FUZZ=ON -DTARNIX_BENCH=OFF &&
                cmake --build "$BUILD/fuzz" -j "$JOBS"; }

# --- Wine ------------------------------------------------------------------------------
# The server inherits the stdio of whoever starts it; start it detached so that harnesses
# that capture output do not wait on it.
wine_start() {
  # A prefix of an older 32-bit layout cannot run the 64-bit programs: make it again.
  if [ -f "$WINEPREFIX/system.reg" ] && [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    say "replacing the 32-bit Wine prefix $WINEPREFIX by a 64-bit one"
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the 64-bit Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

# Registers both DLLs side by side, each with the regsvr32 of its bitness (the server
# must be running).
register_dll() {
  local out
  out=$(wine regsvr32 /s "$BUILD/win32/Tarnix.dll" 2>&1) || { echo "$out" >&2; return 1; }
  out=$("$WINE64" regsvr32 /s "$BUILD/win64/Tarnix.dll" 2>&1) || { echo "$out" >&2; return 1; }
}

# --- commands ----------------------------------------------------------------------------
ctest_dir() { # dir, label
  say "tests: $2"
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 600
}

run_tests() {
  local failed=()
  build_host && ctest_dir "$BUILD/host" "host" || failed+=(host)
  build_asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest_dir "$BUILD/asan" "sanitizers" || failed+=(sanitizers)
  build_fuzz && ctest_dir "$BUILD/fuzz" "short seeded fuzzing passes" || failed+=(fuzz)
  # Both bitnesses share the prefix (registry, trace file): one after the other. The
  # x86-64 run ends with the side-by-side test and the comparison of both builds'
  # results, so the i686 run goes first.
  if build_win32 && build_win64; then
    rm -rf "$BUILD/win32/results" "$BUILD/win64/results"
    wine_start
    unregister_dlls
    ctest_dir "$BUILD/win32" "i686 DLL and scripts under Wine (32-bit processes)" || failed+=(wine32)
    ctest_dir "$BUILD/win64" "x86-64 DLL and scripts under Wine (64-bit processes), side by side" \
      || failed+=(wine64)
    wine_stop
    run_installer_test || failed+=(installer)
  else
    failed+=(wine)
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    say "FAILED layers: ${failed[*]}"; return 1
  fi
  say "all layers passed: host, sanitizers, fuzzing, both DLLs and scripts under Wine, side by side, installer"
}

# --- installer and SDK ---------------------------------------------------------------------
run_dist() {
  build_dll win32 && build_dll win64
  say "installer and SDK"
  "$ROOT/installer/dist.sh" "$BUILD/win32" "$BUILD/win64" "$ROOT/dist" "$BUILD/dist"
}

# Installs, repairs, upgrades and removes the package in a fresh 64-bit prefix of its own.
run_installer_test() {
  say "tests: installer"
  "$ROOT/tests/installer/installer_test.sh" "$BUILD/win32" "$BUILD/win64" "$BUILD/installer-test"
}

# Removes both registrations (what `./run demo` leaves behind), so that the tests start
# from a prefix in which nothing of ours is registered.
unregister_dlls() {
  wine regsvr32 /s /u "$BUILD/win32/Tarnix.dll" </dev/null >/dev/null 2>&1 || true
  "$WINE64" regsvr32 /s /u "$BUILD/win64/Tarnix.dll" </dev/null >/dev/null 2>&1 || true
}

run_demo() {
  say "building the i686 and x86-64 DLLs (a few minutes the first time; build/win32, build/win64)"
  build_dll win32 >/dev/null || { echo "the i686 build failed; ./run build shows why" >&2; return 1; }
  echo "  i686 Tarnix.dll built"
  build_dll win64 >/dev/null || { echo "the x86-64 build failed; ./run build shows why" >&2; return 1; }
  echo "  x86-64 Tarnix.dll built"
  wine_start
  trap wine_stop EXIT
  register_dll
  local f host
  for f in "$ROOT"/examples/*.vbs "$ROOT"/examples/*.js; do
    [ -f "$f" ] || continue
    for host in 32 64; do
      if [ $host = 32 ]; then
        say "examples/$(basename "$f") in the 32-bit script host (i686 Tarnix.dll)"
        wine cscript //nologo "$(winepath -w "$f" 2>/dev/null)"
      else
        say "examples/$(basename "$f") in the 64-bit script host (x86-64 Tarnix.dll)"
        "$WINE64" cscript //nologo "$(winepath -w "$f" 2>/dev/null)"
      fi
    done
  done
  echo
  echo "trace file of the last fit: $WINEPREFIX/drive_c/Fadd.txt (C:\\Fadd.txt inside Wine)"
}

# ./run bench --peers: our DLL builds against numpy and leaps on the data sets of
# bench/peers/make_data.py (kept in $BUILD/peers).
run_peers() {
  install_peers
  build_host
  build_win32
  build_win64
  wine_start
  trap wine_stop EXIT
  # A 64-bit program started by its own path runs as one. The wide sets (a quarter of an
  # hour) are timed on the i686 build only.
  local builds=("i686=wine $BUILD/win32/bench/peer_ours.exe" "x86-64=wine $BUILD/win64/bench/peer_ours.exe --no-wide"
                "subsets:host=$BUILD/host/bench/peer_subsets"
                "subsets:i686=wine $BUILD/win32/bench/peer_subsets.exe"
                "subsets:x86-64=wine $BUILD/win64/bench/peer_subsets.exe")
  local failed=0
  /usr/bin/python3 "$ROOT/bench/peers/compare.py" "$BUILD/peers" "${builds[@]}" || failed=1
  # The accurate fit against R (seeded fixtures, fresh from R) and against numpy's speed.
  say "accurate fit against R (lm, summary.lm, confint, predict, logLik, AIC, BIC)"
  mkdir -p "$BUILD/peers"
  Rscript "$ROOT/bench/peers/regression_fixtures.R" "$BUILD/peers/regression_fixtures.txt" &&
    "$BUILD/host/bench/regression_agreement" "$BUILD/peers/regression_fixtures.txt" || failed=1
  say "accurate fit of 100,000 x 10 with every statistic against numpy lstsq, same data, same run"
  # OpenBLAS's core-type override slows a current numpy: off for this comparison only.
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 "$ROOT/bench/peers/regression_speed.py" \
    "$BUILD/peers" "host=$BUILD/host/bench/regression_speed" \
    "i686 under Wine=wine $BUILD/win32/bench/wregression_speed.exe" \
    "x86-64 under Wine=wine $BUILD/win64/bench/wregression_speed.exe" \
    "i686 DLL, Regression.Fit=wine $BUILD/win32/bench/peer_ours.exe --regression" \
    "x86-64 DLL, Regression.Fit=wine $BUILD/win64/bench/peer_ours.exe --regression" || failed=1
  return $failed
}

run_bench() {
  if [ "${1:-}" = --peers ]; then run_peers; return; fi
  build_host
  build_win32
  build_win64
  say "host benchmarks"
  local b
  for b in "$BUILD"/host/bench/bench_*; do
    [ -x "$b" ] && "$b" "$@"
  done
  wine_start
  trap wine_stop EXIT
  local bits
  for bits in 32 64; do
    say "DLL benchmarks under Wine, $([ $bits = 32 ] && echo i686 || echo x86-64) build"
    for b in "$BUILD"/win$bits/bench/wbench_*.exe; do
      [ -f "$b" ] && wine "$b"
    done
  done
}

# ./run fuzz [SECONDS]: the host fuzzers and the random-call driver side by side for SECONDS
# (default 600), then the stress passes. New inputs collect in build/fuzz/corpus, crashes in
# build/fuzz/artifacts; the driver prints its seed (TARNIX_FUZZ_SEED sets it).
run_fuzz() {
  local seconds=${1:-600} seed=${TARNIX_FUZZ_SEED:-$(date +%s)} failed=() pids=() t d
  build_fuzz
  build_win32
  if declare -F build_win64 >/dev/null; then build_win64; fi
  local out="$BUILD/fuzz" drivers=("$BUILD"/win*/fuzz/dll/fuzz_driver.exe)
  mkdir -p "$out/artifacts" "$out/logs"
  say "fuzzing for ${seconds} s: four host fuzzers and the DLL driver (seed $seed)"
  for t in traced_fit search fixed2 registry_script; do
    mkdir -p "$out/corpus/$t"
    "$out/fuzz/${t}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=60 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" "$ROOT/fuzz/corpus/$t" \
      >"$out/logs/$t.log" 2>&1 &
    pids+=("$!:$t")
  done
  wine_start
  trap wine_stop EXIT
  # Each build's driver in turn (they share the prefix's trace file and registry).
  for d in "${drivers[@]}"; do
    say "random calls: ${d#"$BUILD"/}"
    wine "$d" calls --seed "$seed" --seconds $(( seconds / ${#drivers[@]} )) || failed+=("driver ${d#"$BUILD"/}")
    wine "$d" regression --seed "$seed" --seconds $(( seconds / 10 / ${#drivers[@]} + 1 )) ||
      failed+=("regression driver ${d#"$BUILD"/}")
  done
  local p
  for p in "${pids[@]}"; do
    wait "${p%%:*}" || { failed+=("${p#*:}"); tail -30 "$out/logs/${p#*:}.log"; }
    grep -h 'stat::number_of_executed_units' "$out/logs/${p#*:}.log" | sed "s/^/${p#*:}: /" || true
  done
  for d in "${drivers[@]}"; do
    say "stress, ${d#"$BUILD"/}: threads, one shared object, two processes, leak check, fits at the helpers' idle deadline"
    wine "$d" own-objects --seed "$seed" --threads 16 --calls 1000 || failed+=("own-objects ${d#"$BUILD"/}")
    wine "$d" shared-object --seed "$seed" --threads 16 --calls 1000 || failed+=("shared-object ${d#"$BUILD"/}")
    wine "$d" processes --seed "$seed" --calls 20000 || failed+=("processes ${d#"$BUILD"/}")
    wine "$d" leak --seed "$seed" --calls 200000 || failed+=("leak ${d#"$BUILD"/}")
    wine "$d" idle-deadline --seed "$seed" --seconds $(( seconds / 10 + 20 )) || failed+=("idle-deadline ${d#"$BUILD"/}")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    say "fuzzing FOUND faults in: ${failed[*]} (seed $seed; inputs in $out/artifacts)"; return 1
  fi
  say "fuzzing found nothing in ${seconds} s (seed $seed)"
}
