#!/usr/bin/env bash
# clang-tidy over the program's own sources with the checks in .clang-tidy;
# exits non-zero on any finding. CI runs it.
#
#   bash scripts/tidy.sh        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh build tidy
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
# The conversion tables the encoding includes, and the catalogue's page the
# companions include, are made at build time.
cmake --build build-tidy --target bookcat_encoding_tables bookcat_catalogue_page -j 6 >/dev/null
# The sources of the programs, not the tests, benchmarks or fuzz targets.
run-clang-tidy -p build-tidy -j "$(nproc)" -quiet \
  "^$PWD/(store|words|encoding|terminal|console|companions|password|platform|csv|sheet)/|^$PWD/(startup|main)\.cpp$"
