#!/usr/bin/env bash
# Builds bookcat and its companions bookcat-export and bookcat-import
# (build/), installing first what the build needs and the machine lacks,
# and starts bookcat in the folder this was started from: its catalogue
# (text.txt) and password (bookcat.conf) are kept there.
#
#   bash scripts/run.sh        (from the top folder of the repository)
#
# What the install and the build print goes to standard error, so standard
# output carries bookcat's own output alone.
set -euo pipefail
start="$PWD"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
{
  bash scripts/install-missing.sh build
  cmake -S . -B build
  cmake --build build -j "$(nproc)" --target bookcat bookcat-export bookcat-import
} >&2
cd "$start"
exec "$repo/build/bookcat"
