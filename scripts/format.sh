#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says; with --check, changes
# nothing and exits non-zero, naming the files, when any is laid out
# otherwise. CI runs the check.
#
#   bash scripts/format.sh [--check]        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh tidy
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
