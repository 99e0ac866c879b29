#!/usr/bin/env bash
# Builds bookcat and runs every test, installing first what the build needs
# and the machine lacks. Flags in CXXFLAGS apply when build/ is first
# configured (CI sets -Werror).
#
#   bash scripts/test.sh        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh build test browser
cmake -S . -B build -DBOOKCAT_BENCH=ON && bash scripts/install-axe.sh build && cmake --build build -j "$(nproc)" && ctest --test-dir build -j "$(nproc)" --output-on-failure
