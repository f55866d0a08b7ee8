# The Wine environment of everything the project runs under Wine, defined once: sourced by
# tools/lib.sh and by the build tree's wine-run (tools/wine-run.in). Set WINEPREFIX first.
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
