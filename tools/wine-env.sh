# The Wine environment of everything the project runs under Wine, defined once: sourced by
# tools/lib.sh and by the build tree's wine-run (tools/wine-run.in). Set WINEPREFIX first.
export WINEPREFIX
# One 64-bit prefix runs the programs of both bitnesses.
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
