#!/usr/bin/env bash
# clang-tidy with the checks in .clang-tidy over the program's own sources
# as the Windows build compiles them (the *_windows.cpp halves and the
# Windows branches of the others), from the compile commands of a build
# folder of its own, build-windows-tidy/; exits non-zero on any finding.
# clang reads the mingw-w64 C++ library's and Windows' headers in place of
# this machine's, with its own compiler headers (GCC's intrinsics are not
# clang's). The libraries' headers come from build-windows/deps
# (scripts/windows/build-deps.sh). CI runs it.
#
#   bash scripts/windows/tidy.sh        (from anywhere in the repository)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
build=$top/build-windows-tidy
jobs=${BOOKCAT_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32

bash scripts/install-missing.sh windows tidy
bash scripts/windows/build-deps.sh "$top/build-windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DBOOKCAT_WINDOWS_DEPS="$top/build-windows/deps" -DBUILD_TESTING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# What the sources include that the build makes.
cmake --build "$build" --target bookcat_encoding_tables bookcat_catalogue_page -j "$jobs" >/dev/null

# The cross compiler's C++ and Windows header folders, as it searches them.
options=("-extra-arg=--target=$triplet" -extra-arg=-nostdinc++ -extra-arg=-nostdlibinc
  -extra-arg=-Wno-unknown-warning-option)
while read -r folder; do
  case $folder in
  */include/c++* | */$triplet/include) options+=("-extra-arg=-isystem$folder") ;;
  esac
done < <($triplet-g++-posix -xc++ -E -v /dev/null 2>&1 |
  sed -n '/^#include <...> search starts here:/,/^End of search list\./s/^ //p')

run-clang-tidy -p "$build" -j "$jobs" -quiet "${options[@]}" \
  "^$top/(store|words|encoding|terminal|console|companions|password|platform|csv|sheet)/|^$top/(startup|main)\.cpp$"
