#!/usr/bin/env bash
# Runs a Windows program under wine in the given wine prefix, with wine's
# own messages off; the emulator that cmake/mingw-w64-x86_64.cmake gives
# CTest for the Windows build's tests.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
#
# A wineserver kept up for PREFIX (scripts/windows/build.sh starts one with
# `wineserver -p`) saves the second or so wine takes to start without one.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and making a prefix
# would otherwise ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
