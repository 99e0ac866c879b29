#!/usr/bin/env bash
# Builds the Debian package build-package/bookcat_<version>_<arch>.deb,
# installing first what the build and dpkg-shlibdeps need and the machine
# lacks. Only what the package holds is built: the three programs and their
# documents, no tests and no benchmarks.
#
#   bash scripts/package.sh        (from the top folder of the repository)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-missing.sh build deb
cmake -S . -B build-package -DBUILD_TESTING=OFF -DBOOKCAT_BENCH=OFF \
  -DCMAKE_STRIP="$PWD/scripts/strip-for-package.sh"
cmake --build build-package -j "$(nproc)"
cd build-package && cpack -G DEB
