#!/usr/bin/env bash
# Makes the two Windows packages from a fresh clone:
#
#   bash scripts/windows/package.sh        (from anywhere in the repository)
#
# scripts/windows/build.sh first: what the machine lacks installed, the
# libraries cross-built, the build and its tests under wine. Then the three
# programs, named (whether or not the build's `all` holds them yet), and
# cpack in build-windows/, which writes
#
#   build-windows/bookcat-<version>-win64.zip   the folder a user unzips
#   build-windows/bookcat-<version>-win64.exe   its NSIS installer
#
# (cmake/windows_package.cmake says what they hold).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
build=$top/build-windows
jobs=${BOOKCAT_JOBS:-$(nproc)}

bash scripts/windows/build.sh
cmake --build "$build" -j "$jobs" --target bookcat bookcat-export bookcat-import
(cd "$build" && cpack)
