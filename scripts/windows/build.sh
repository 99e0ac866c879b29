#!/usr/bin/env bash
# Cross-builds bookcat for 64-bit Windows into build-windows/ and runs its
# tests under wine, installing first what the machine lacks (the windows:
# line of scripts/packages):
#
#   bash scripts/windows/build.sh        (from anywhere in the repository)
#
# The libraries come from Debian's source packages, built by
# scripts/windows/build-deps.sh into build-windows/deps. The tests run in a
# wine prefix of the build's own, build-windows/wineprefix, with a
# wineserver kept up for the build and the tests (each wine then starts in
# tens of milliseconds, not a second) and stopped when this script ends.
# Flags in CXXFLAGS apply when build-windows/ is first configured.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
build=$top/build-windows
jobs=${BOOKCAT_JOBS:-$(nproc)}

bash scripts/install-missing.sh windows
bash scripts/windows/build-deps.sh "$build"

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wineserver() { wineserver -k 2>/dev/null || true; }
trap stop_wineserver EXIT
# A wineserver left from a run that was cut short goes first; the prefix is
# the build's own.
stop_wineserver
mkdir -p "$WINEPREFIX"
wineserver -p
# wineboot makes the prefix if there is none, and starts the prefix's
# services (winedevice, explorer), which then live as long as the
# wineserver: started here with no output, not by the first test, whose
# output pipe they would hold open, and CTest would wait on it for ever.
[ -e "$WINEPREFIX/system.reg" ] || echo "build.sh: making the wine prefix $WINEPREFIX"
wineboot --init </dev/null >/dev/null 2>&1

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DBOOKCAT_WINDOWS_DEPS="$build/deps" -DBOOKCAT_WINEPREFIX="$WINEPREFIX"
cmake --build "$build" -j "$jobs"
# One test at a time: wine 8.0's wineserver crashes (SIGSEGV) within
# seconds when several test programs start and end their children side by
# side, and every program of the prefix then hangs. One at a time the
# suite takes about five minutes. A test that fails runs once more: wine
# now and then fails to start a program at all (error 1359, an internal
# error); a fault of the program's fails both times.
ctest --test-dir "$build" --output-on-failure -j 1 --repeat until-pass:2
