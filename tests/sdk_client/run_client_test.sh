#!/bin/sh
# Registers the DLL, runs the compiled example client and checks what it printed: the
# bitness of the process and the weights and forecasts of its exact table
# (y = 1 + 2 x1 + 3 x2).
#   run_client_test.sh <wine-run> <Tarnix.dll> <matrix_client.exe>
set -u
wine_run=$1 dll=$2 client=$3
"$wine_run" regsvr32 /s "$dll" || { echo "regsvr32 failed: $?"; exit 1; }
out_file=$(mktemp)
"$wine_run" "$client" >"$out_file" 2>&1
rc=$?
out=$(tr -d '\r' <"$out_file")
rm -f "$out_file"
"$wine_run" regsvr32 /s /u "$dll" >/dev/null 2>&1
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || { echo "client exit code $rc"; exit 1; }
# The machine field of the client's PE header tells which bitness it must report.
pe=$(od -An -tu4 -j 60 -N 4 "$client" | tr -d ' ')
machine=$(od -An -tx2 -j $((pe + 4)) -N 2 "$client" | tr -d ' ')
case $machine in
  8664) bits=64 ;;
  014c) bits=32 ;;
  *) echo "unknown machine $machine"; exit 1 ;;
esac
expected="$bits-bit client
weights: 1.000000 2.000000 3.000000
forecasts: 9.000000 8.000000 19.000000 18.000000 29.000000 28.000000"
[ "$out" = "$expected" ] || { printf 'expected:\n%s\n' "$expected"; exit 1; }
