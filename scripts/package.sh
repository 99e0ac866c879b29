#!/usr/bin/env bash
# Builds the Debian package build/bookcat_<version>_<arch>.deb, installing
# first what the build and dpkg-shlibdeps need and the machine lacks.
#
#   bash scripts/package.sh        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh build deb
cmake -S . -B build && cmake --build build -j
cd build && cpack -G DEB
