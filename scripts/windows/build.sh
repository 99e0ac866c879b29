#!/usr/bin/env bash
# Cross-builds bookcat for 64-bit Windows into build-windows/ and runs its
# tests under wine, installing first what the machine lacks (the windows:
# line of scripts/packages):
#
#   bash scripts/windows/build.sh        (from anywhere in the repository)
#
# The libraries come from Debian's source packages, built by
# scripts/windows/build-deps.sh into build-windows/deps. The tests run in
# wine prefixes of the build's own, build-windows/wineprefix and beside it
# wineprefix-1, wineprefix-2 and on (BOOKCAT_WINE_PREFIXES of them, by
# default one for every two processors, at most 8), each with a wineserver
# kept up for the build and the tests (each wine then starts in tens of
# milliseconds, not a second) and stopped when this script ends.
# Flags in CXXFLAGS apply when build-windows/ is first configured.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
build=$top/build-windows
jobs=${BOOKCAT_JOBS:-$(nproc)}
count=${BOOKCAT_WINE_PREFIXES:-$(((jobs + 1) / 2 < 8 ? (jobs + 1) / 2 : 8))}

bash scripts/install-missing.sh windows
bash scripts/windows/build-deps.sh "$build"

# The prefixes: the first is the build's own (the tests' discovery at
# build time runs there, and the console test), the others are for the
# tests CTest runs side by side.
prefixes=("$build/wineprefix")
for ((i = 1; i < count; i++)); do
  prefixes+=("$build/wineprefix-$i")
done
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wineservers() {
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap stop_wineservers EXIT
# A wineserver left from a run that was cut short goes first; the prefixes
# are the build's own.
stop_wineservers
# wineboot makes a prefix if there is none, and starts its services
# (winedevice, explorer), which then live as long as the wineserver:
# started here with no output, not by the first test, whose output pipe
# they would hold open, and CTest would wait on it for ever.
for prefix in "${prefixes[@]}"; do
  (
    mkdir -p "$prefix"
    WINEPREFIX=$prefix wineserver -p
    [ -e "$prefix/system.reg" ] || echo "build.sh: making the wine prefix $prefix"
    WINEPREFIX=$prefix wineboot --init </dev/null >/dev/null 2>&1
  ) &
done
for _ in "${prefixes[@]}"; do
  wait -n || {
    echo "build.sh: a wine prefix could not be made" >&2
    exit 1
  }
done
export WINEPREFIX=${prefixes[0]}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DBOOKCAT_WINDOWS_DEPS="$build/deps" -DBOOKCAT_WINEPREFIX="$WINEPREFIX"
cmake --build "$build" -j "$jobs"
# One test at a time in each prefix (scripts/windows/wine-prefix.sh): each
# test takes one of the numbered prefixes that no other holds; the console
# test runs in the first prefix, which no other test takes. So as many
# tests run side by side as there are numbered prefixes. One at a time in
# one prefix the suite takes about five minutes. A test that fails runs
# twice more: wine now and then fails to start a program at all (error
# 1359, an internal error), and a few tests that time themselves fail on a
# busy machine; a fault of the program's fails every time.
export BOOKCAT_WINE_PREFIXES=$count
ctest --test-dir "$build" --output-on-failure -j "$((count > 1 ? count - 1 : 1))" \
  --repeat until-pass:3
