#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links (zlib, expat, libzip,
# libcsv, libxlsxwriter, and gettext's libintl, which glibc has built in),
# from the Debian source packages of this machine's Debian release, into
# BUILD/deps: static
# libraries in lib/, headers in include/, pkg-config files in lib/pkgconfig/
# (and GoogleTest's CMake package in lib/cmake/). libgcrypt is Debian's own
# Windows build (libgcrypt-mingw-w64-dev); GoogleTest is built from the
# sources libgtest-dev ships in /usr/src/googletest.
#
#   bash scripts/windows/build-deps.sh [BUILD]     (BUILD: build-windows)
#
# The sources are fetched with `apt-get source` through a sources list and
# apt state of the script's own in BUILD/deps-source/apt, so the system's
# apt setup is neither read for packages nor changed. A library already
# built (its stamp in BUILD/deps/stamps) is skipped; remove BUILD/deps and
# BUILD/deps-source to build them all again.
#
# With BOOKCAT_WINDOWS_DEPS_CACHE naming a folder (CI sets one outside the
# clone), the libraries are kept there between builds instead: built once
# into a folder of the cache named for what they are made of (each source
# package's version as the script's apt lists give it, the cross compiler's
# and GoogleTest's packages, this script, the toolchain file and the
# sources in the folders under scripts/windows/), and
# BUILD/deps made a link to it. A folder of the cache counts only once its
# stamp `complete` is there; one without it, left by a run cut short, is
# removed and built again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$top/build-windows}")
deps=$build/deps
sources=$build/deps-source
apt_dir=$sources/apt
cache=${BOOKCAT_WINDOWS_DEPS_CACHE:+$(realpath -m "$BOOKCAT_WINDOWS_DEPS_CACHE")}
toolchain=$top/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
jobs=${BOOKCAT_JOBS:-$(nproc)}
libraries=(zlib expat libzip libcsv libxlsxwriter gettext freexl)

built() { [ -e "$deps/stamps/$1" ]; }
say() { echo "build-deps.sh: $*" >&2; }

# --- Fetching: apt-get source with apt state of our own -------------------
[ -z "$cache" ] || apt_dir=$cache/apt
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Languages=none"
)
apt_prepare() {
  [ -e "$apt_dir/updated" ] && return
  local codename
  # shellcheck disable=SC1091 # the machine's own file
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    echo "build-deps.sh: /etc/os-release names no Debian release" >&2
    exit 1
  fi
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  # The Debian archives this machine installs from, for its release (and
  # that release's updates and security suites), as deb-src lines.
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg options=""
  [ -e "$keyring" ] && options="[signed-by=$keyring] "
  # shellcheck disable=SC2016 # apt's own $(FIELD) names, not the shell's
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    sort -u -k 2,2r | while read -r uri release component; do
      case $release in
      "$codename" | "$codename"-*) [ "$component" = main ] && echo "deb-src ${options}$uri $release main" ;;
      esac
    done >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    echo "build-deps.sh: apt knows no Debian archive for $codename here" >&2
    exit 1
  fi
  say "fetching the source package lists for $codename"
  apt-get -q "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    exit 1
  }
  touch "$apt_dir/updated"
}

# The version of the source package NAME that the script's apt lists hold:
# the highest of its suites', the one `apt-get source` takes.
source_version() {
  local best="" version
  while read -r version; do
    if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then
      best=$version
    fi
  done < <(apt-cache "${apt_options[@]}" showsrc --only-source "$1" |
    awk -v name="$1" '/^Package: /{ wanted = ($2 == name) } wanted && /^Version: /{ print $2 }')
  if [ -z "$best" ]; then
    echo "build-deps.sh: the source package lists hold no $1" >&2
    exit 1
  fi
  echo "$best"
}

# Prints the folder the source package NAME unpacks to, fetching it first
# (with Debian's patches applied) unless it is there from an earlier run.
fetch() {
  local name=$1 folder version
  folder=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$name-[0-9]*" | head -n 1)
  if [ -z "$folder" ]; then
    apt_prepare
    version=$(source_version "$name")
    say "fetching the source of $name $version"
    # From the first archive, in the order of the sources list (updates,
    # security, the release), that serves it: a mirror may list a version
    # in its index and not have the files.
    local line fetched=0
    : >"$sources/$name.log"
    while read -r line; do
      echo "$line" >"$sources/one.list"
      if (cd "$sources" && apt-get -q "${apt_options[@]}" -o "Dir::Etc::SourceList=$sources/one.list" \
        source --only-source "$name=$version") >>"$sources/$name.log" 2>&1; then
        fetched=1
        break
      fi
    done <"$apt_dir/sources.list"
    if [ "$fetched" -eq 0 ]; then
      cat "$sources/$name.log" >&2
      exit 1
    fi
    folder=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$name-[0-9]*" | head -n 1)
  fi
  echo "$folder"
}

# Configures, builds and installs the CMake project SOURCE in BUILD_DIR with
# the arguments after these two; $after_configure, if set, is run on
# BUILD_DIR between configuring and building.
# shellcheck disable=SC2015 # the block after || runs when any step fails
cmake_library() {
  local source=$1 build_dir=$2
  shift 2
  cmake -S "$source" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DBOOKCAT_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >"$build_dir.log" 2>&1 &&
    ${after_configure:-true} "$build_dir" &&
    cmake --build "$build_dir" -j "$jobs" >>"$build_dir.log" 2>&1 &&
    cmake --install "$build_dir" >>"$build_dir.log" 2>&1 || {
    tail -n 40 "$build_dir.log" >&2
    exit 1
  }
}

# Only static libraries here: a header that marks its functions as imported
# from a DLL unless told otherwise is told so by the library's pkg-config
# file, so that every user of the library compiles with it.
pc_static_flag() {
  local file=$deps/lib/pkgconfig/$1.pc
  grep -q -- "$2" "$file" || sed -i "s/^Cflags: .*/& $2/" "$file"
}

build_zlib() {
  local source
  source=$(fetch zlib)
  # zlib's own configure knows MinGW by the compiler's triplet; static only.
  (cd "$source" && CHOST=$triplet CC=$triplet-gcc-posix AR=$triplet-ar RANLIB=$triplet-ranlib \
    CFLAGS=-O2 ./configure --static --prefix="$deps" && make -j "$jobs" libz.a && make install) \
    >"$sources/zlib-build.log" 2>&1 || {
    tail -n 40 "$sources/zlib-build.log" >&2
    exit 1
  }
}

expat_dtd_one() {
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$1/expat_config.h"
}

build_expat() {
  local source
  source=$(fetch expat)
  [ -e "$source/CMakeLists.txt" ] || source=$source/expat
  # Debian's patches test `#if XML_DTD == 1`, as the header expat's
  # configure writes has it; its CMake build writes the macro empty.
  after_configure=expat_dtd_one cmake_library "$source" "$sources/expat-build" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  pc_static_flag expat -DXML_STATIC
}

build_libzip() {
  local source
  source=$(fetch libzip)
  # Reading zip files only: no encryption, no compression beyond deflate.
  cmake_library "$source" "$sources/libzip-build" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  pc_static_flag libzip -DZIP_STATIC
}

build_libcsv() {
  local source
  source=$(fetch libcsv)
  # Its config.guess (2011) cannot name this machine: the build is said.
  (cd "$source" && ./configure --build=x86_64-pc-linux-gnu --host=$triplet --prefix="$deps" --disable-shared --enable-static \
    CC=$triplet-gcc-posix CFLAGS=-O2 && make -j "$jobs" && make install) \
    >"$sources/libcsv-build.log" 2>&1 || {
    tail -n 40 "$sources/libcsv-build.log" >&2
    exit 1
  }
}

build_libxlsxwriter() {
  local source
  source=$(fetch libxlsxwriter)
  cmake_library "$source" "$sources/libxlsxwriter-build" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF -DZLIB_ROOT="$deps"
}

build_gettext() {
  local source build_dir=$sources/gettext-build
  source=$(fetch gettext)
  # libintl alone, from the runtime half of gettext, without iconv (which
  # Windows lacks): the catalogues' texts come out as they are stored. The
  # automake tools are not run again for the files Debian's patches touched
  # (Java's), which libintl does not use.
  local regenerate=(ACLOCAL=: AUTOMAKE=: AUTOCONF=: AUTOHEADER=:)
  mkdir -p "$build_dir"
  (cd "$build_dir" && "$source/gettext-runtime/configure" --build=x86_64-pc-linux-gnu --host=$triplet \
    --prefix="$deps" --disable-shared --enable-static --disable-java --disable-csharp \
    --disable-libasprintf --disable-openmp --without-libiconv-prefix --without-libintl-prefix \
    CC=$triplet-gcc-posix CXX=$triplet-g++-posix CFLAGS=-O2 &&
    make -C intl -j "$jobs" "${regenerate[@]}" && make -C intl install "${regenerate[@]}") \
    >"$sources/gettext-build.log" 2>&1 || {
    tail -n 40 "$sources/gettext-build.log" >&2
    exit 1
  }
}

build_freexl() {
  local source
  source=$(fetch freexl)
  # libfreexl converts a workbook's texts with iconv, which Windows lacks:
  # it links the stand-in of scripts/windows/iconv/ (over Windows' own
  # conversions), built here into $deps as libiconv.a.
  mkdir -p "$deps/include" "$deps/lib"
  cp "$top/scripts/windows/iconv/iconv.h" "$top/scripts/windows/iconv/localcharset.h" "$deps/include/"
  (cd "$sources" && $triplet-gcc-posix -O2 -Wall -I"$deps/include" -c "$top/scripts/windows/iconv/iconv.c" -o iconv.o &&
    $triplet-ar rcs "$deps/lib/libiconv.a" iconv.o &&
    cd "$source" && ./configure --build=x86_64-pc-linux-gnu --host=$triplet --prefix="$deps" --disable-shared --enable-static \
    CC=$triplet-gcc-posix CFLAGS=-O2 CPPFLAGS=-I"$deps/include" LDFLAGS=-L"$deps/lib" &&
    make -C headers install && make -C src -j "$jobs" && make -C src install && make install-pkgconfigDATA) \
    >"$sources/freexl-build.log" 2>&1 || {
    tail -n 40 "$sources/freexl-build.log" >&2
    exit 1
  }
  sed -i 's/^Libs: .*/& -liconv/' "$deps/lib/pkgconfig/freexl.pc"
}

build_googletest() {
  cmake_library /usr/src/googletest "$sources/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

start=$SECONDS
if [ -n "$cache" ]; then
  # One build of the cache at a time: a second waits, then finds it made.
  mkdir -p "$cache"
  exec 8>"$cache/lock"
  flock 8
  if [ -e "$apt_dir/updated" ]; then
    apt-get -q "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1 ||
      say "the source package lists could not be fetched again; using those of $(date -r "$apt_dir/updated")"
  else
    mkdir -p "$apt_dir"
    apt_prepare
  fi
  # What the libraries are made of, and the name of their folder in the cache.
  made_of=$(
    for name in "${libraries[@]}"; do
      echo "$name $(source_version "$name")"
    done
    dpkg-query -W googletest g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    # The recipes: this script, the toolchain, and the sources of the
    # stand-ins it builds (the folders under scripts/windows/).
    find "$top/scripts/windows" -mindepth 2 -type f -print0 | sort -z |
      xargs -0 sha256sum "${BASH_SOURCE[0]}" "$toolchain" | cut -d ' ' -f 1
  )
  entry=$cache/windows-deps-$(sha256sum <<<"$made_of" | cut -c 1-16)
  if [ -e "$entry/complete" ]; then
    say "libraries from the cache: $entry"
  else
    [ ! -e "$entry" ] || say "removing $entry, which a run cut short left unfinished"
    rm -rf "$entry"
    mkdir -p "$entry"
    echo "$made_of" >"$entry/made-of"
  fi
  deps=$entry/deps
  sources=$entry/source
fi
mkdir -p "$deps/stamps" "$sources"
for name in "${libraries[@]}" googletest; do
  if built "$name"; then
    continue
  fi
  say "building $name"
  "build_$name"
  touch "$deps/stamps/$name"
done
# Only static libraries: a DLL or import library that a build installed
# would let the linker make .exe files that need it.
find "$deps" \( -name '*.dll' -o -name '*.dll.a' -o -name '*.la' \) -delete
if [ -n "$cache" ]; then
  if [ ! -e "$entry/complete" ]; then
    rm -rf "$sources"
    touch "$entry/complete"
  fi
  # The build's deps is the cache's folder; a folder of an earlier build
  # without the cache goes.
  # (Left as it is when it is that link already: another build may be
  # reading through it.)
  if [ "$(readlink "$build/deps" 2>/dev/null)" != "$deps" ]; then
    [ -L "$build/deps" ] || rm -rf "$build/deps"
    mkdir -p "$build"
    ln -sfn "$deps" "$build/deps"
  fi
  # Folders of the cache that no build has used for a fortnight go.
  touch "$entry"
  find "$cache" -mindepth 1 -maxdepth 1 -name 'windows-deps-*' -mtime +14 -exec rm -rf {} +
fi
say "libraries ready in $deps ($((SECONDS - start)) s)"
