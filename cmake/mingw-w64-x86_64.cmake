# Cross-building bookcat for 64-bit Windows with Debian's mingw-w64 compiler
# (its posix thread model, which C++20's threads need), into static .exe
# files that import only the system's own DLLs. scripts/windows/build.sh
# configures with it:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# BOOKCAT_WINDOWS_DEPS is the folder scripts/windows/build-deps.sh builds
# the libraries into (build-windows/deps by default); BOOKCAT_WINEPREFIX is
# the wine prefix the tests run in (build-windows/wineprefix by default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BOOKCAT_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${BOOKCAT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOOKCAT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BOOKCAT_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${BOOKCAT_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${BOOKCAT_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# The C and C++ runtimes and winpthread linked in, so that an .exe runs on
# its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The try_compile projects CMake makes while it configures read this file
# again in folders of their own; they get the same two folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOOKCAT_WINDOWS_DEPS BOOKCAT_WINEPREFIX)
if(NOT BOOKCAT_WINDOWS_DEPS)
  set(BOOKCAT_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
endif()
if(NOT BOOKCAT_WINEPREFIX)
  set(BOOKCAT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# Libraries and headers from the cross compiler's own folder (libgcrypt,
# libgpg-error) and from the cross-built ones; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${BOOKCAT_MINGW_TRIPLET} ${BOOKCAT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' files, and answers for
# static linking: their private libraries and flags (expat's XML_STATIC,
# libzip's ZIP_STATIC) too.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "pkg-config")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to pkg-config")
set(ENV{PKG_CONFIG_LIBDIR} "${BOOKCAT_WINDOWS_DEPS}/lib/pkgconfig:/usr/${BOOKCAT_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under wine, in the build's own wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh ${BOOKCAT_WINEPREFIX})
