#!/bin/sh
# Runs one VBScript test against the registered DLL:
#   run-script-test.sh <wine-run> <Tarnix.dll> <script.vbs> [register|noregister]
# cscript exits 0 even when a script stops on an error, so a script passes only when it
# exits 0 and its last line of output is "SCRIPT OK".
set -u
wine_run=$1 dll=$2 script=$3 mode=${4:-register}
if [ "$mode" = register ]; then
  "$wine_run" regsvr32 /s "$dll" || { echo "regsvr32 failed: $?"; exit 1; }
fi
win_script=$("$wine_run" winepath -w "$script" 2>/dev/null | tr -d '\r')
out_file=$(mktemp)
"$wine_run" cscript //nologo "$win_script" >"$out_file" 2>&1
rc=$?
out=$(tr -d '\r' <"$out_file")
rm -f "$out_file"
printf '%s\n' "$out"
last=$(printf '%s\n' "$out" | sed '/^$/d' | tail -n 1)
if [ "$mode" = register ]; then
  "$wine_run" regsvr32 /s /u "$dll" >/dev/null 2>&1
fi
[ "$rc" -eq 0 ] || { echo "script exit code $rc"; exit 1; }
[ "$last" = "SCRIPT OK" ] || { echo "script did not reach its end"; exit 1; }
