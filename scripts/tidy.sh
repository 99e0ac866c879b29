#!/usr/bin/env bash
# clang-tidy over the program's own sources and its tests with the checks in
# .clang-tidy (and tests/.clang-tidy for the tests); exits non-zero on any
# finding. CI runs it.
#
#   bash scripts/tidy.sh        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh build test tidy
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=ON >/dev/null
# The conversion tables the encoding includes, and the catalogue's page the
# companions include, are made at build time.
cmake --build build-tidy --target bookcat_encoding_tables bookcat_catalogue_page -j 6 >/dev/null
# The sources of the programs and the tests (tests/.clang-tidy says what
# differs there), not the benchmarks or fuzz targets. The compile commands
# are GCC's: clang passes over the warning options it does not know.
run-clang-tidy -p build-tidy -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "^$PWD/(store|words|encoding|terminal|console|companions|password|platform|csv|sheet|tests)/|^$PWD/(startup|main)\.cpp$"
