#!/bin/sh
# The strip the package is made with, as Debian's own packaging tools strip
# programs: the symbols and the compiler's version notes go, the build id
# stays. scripts/package.sh hands it to CMake as CMAKE_STRIP.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
