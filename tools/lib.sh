# Shared shell functions of ./run: toolchain install, the three builds, the Wine prefix.
# Sourced by ./run; expects the project root as the working directory.

ROOT=$PWD
BUILD=${TARNIX_BUILD:-$ROOT/build}
JOBS=${TARNIX_JOBS:-$(nproc)}
WINEPREFIX="$BUILD/wineprefix"
source "$ROOT/tools/wine-env.sh"

say() { printf '\n== %s\n' "$*"; }

# --- toolchain -------------------------------------------------------------------------
HOST_PKGS="cmake g++ make googletest libbenchmark-dev"
CROSS_PKGS="g++-mingw-w64-i686 mingw-w64-tools"
WINE_PKGS="wine wine32:i386"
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
  missing=$(pkg_missing $HOST_PKGS $CROSS_PKGS $WINE_PKGS $FUZZ_PKGS | tr '\n' ' ')
  if [ -n "${missing// /}" ]; then
    say "installing: $missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
  fi
  command -v i686-w64-mingw32-g++-posix >/dev/null || { echo "mingw posix compiler missing" >&2; return 1; }
  command -v wine >/dev/null || { echo "wine missing" >&2; return 1; }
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

# The host fuzzing build: clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
build_fuzz()  { say "fuzzing build (clang, libFuzzer, address, undefined)"
                configure "$BUILD/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                  -DTARNIX_FUZZ=ON -DTARNIX_BENCH=OFF &&
                cmake --build "$BUILD/fuzz" -j "$JOBS"; }

# --- Wine ------------------------------------------------------------------------------
# The server inherits the stdio of whoever starts it; start it detached so that harnesses
# that capture output do not wait on it.
wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the 32-bit Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

# Registers the DLL of the i686 build in the prefix (the server must be running).
register_dll() {
  local out
  out=$(wine regsvr32 /s "$BUILD/win32/Tarnix.dll" 2>&1) || { echo "$out" >&2; return 1; }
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
  if build_win32; then
    wine_start
    ctest_dir "$BUILD/win32" "DLL and scripts under Wine" || failed+=(wine)
    wine_stop
  else
    failed+=(wine)
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    say "FAILED layers: ${failed[*]}"; return 1
  fi
  say "all layers passed: host, sanitizers, fuzzing, DLL and scripts under Wine"
}

run_demo() {
  build_win32 >/dev/null
  wine_start
  trap wine_stop EXIT
  register_dll
  local f
  for f in "$ROOT"/examples/*.vbs; do
    [ -f "$f" ] || continue
    say "examples/$(basename "$f")"
    wine cscript //nologo "$(winepath -w "$f" 2>/dev/null)"
  done
  echo
  echo "trace file of the last fit: $WINEPREFIX/drive_c/Fadd.txt (C:\\Fadd.txt inside Wine)"
}

run_bench() {
  build_host
  build_win32
  say "host benchmarks"
  local b
  for b in "$BUILD"/host/bench/bench_*; do
    [ -x "$b" ] && "$b" "$@"
  done
  wine_start
  trap wine_stop EXIT
  say "DLL benchmarks under Wine"
  for b in "$BUILD"/win32/bench/wbench_*.exe; do
    [ -f "$b" ] && wine "$b"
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
  done
  local p
  for p in "${pids[@]}"; do
    wait "${p%%:*}" || { failed+=("${p#*:}"); tail -30 "$out/logs/${p#*:}.log"; }
    grep -h 'stat::number_of_executed_units' "$out/logs/${p#*:}.log" | sed "s/^/${p#*:}: /" || true
  done
  for d in "${drivers[@]}"; do
    say "stress, ${d#"$BUILD"/}: threads, one shared object, two processes, leak check"
    wine "$d" own-objects --seed "$seed" --threads 16 --calls 1000 || failed+=("own-objects ${d#"$BUILD"/}")
    wine "$d" shared-object --seed "$seed" --threads 16 --calls 1000 || failed+=("shared-object ${d#"$BUILD"/}")
    wine "$d" processes --seed "$seed" --calls 20000 || failed+=("processes ${d#"$BUILD"/}")
    wine "$d" leak --seed "$seed" --calls 200000 || failed+=("leak ${d#"$BUILD"/}")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    say "fuzzing FOUND faults in: ${failed[*]} (seed $seed; inputs in $out/artifacts)"; return 1
  fi
  say "fuzzing found nothing in ${seconds} s (seed $seed)"
}
