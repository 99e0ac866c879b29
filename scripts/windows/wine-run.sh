#!/usr/bin/env bash
# Runs a Windows program under wine in the given wine prefix, with wine's
# own messages off; the emulator that cmake/mingw-w64-x86_64.cmake gives
# CTest for the Windows build's tests.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
#
# A wineserver kept up for PREFIX (scripts/windows/build.sh starts one with
# `wineserver -p`) saves the second or so wine takes to start without one.
# A test that asks for a prefix of its own (BOOKCAT_WINE_TAKE=1) runs in
# one of the build's other prefixes instead, PREFIX-N, that no other test
# holds (scripts/windows/wine-prefix.sh).
#
# Wine takes the ANSI code page from the locale in LANG: the program runs
# as on a Chinese Windows (code page 936) under zh_CN.UTF-8, which is made
# with localedef once, into the folder `locales` beside the prefix, and
# found through LOCPATH.
set -euo pipefail
export WINEPREFIX=$1
shift
if [ "${BOOKCAT_WINE_TAKE:-}" = 1 ]; then
  # shellcheck source=scripts/windows/wine-prefix.sh
  source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
  wine_prefix_take "$WINEPREFIX"
fi
export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and making a prefix
# would otherwise ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
locales=$(dirname "$WINEPREFIX")/locales
if [ ! -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  # Tests start side by side: one makes the locale, the others wait for it.
  (
    flock 9
    [ -e "$locales/zh_CN.UTF-8/LC_CTYPE" ] ||
      localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" 2>/dev/null || true
  ) 9>"$locales/.lock"
  [ -e "$locales/zh_CN.UTF-8/LC_CTYPE" ] || {
    echo "wine-run.sh: localedef could not make zh_CN.UTF-8 in $locales" >&2
    exit 1
  }
fi
# Through env, so that this shell does not try the locale itself; without
# the prefix's lock, which only this shell holds, so that no process wine
# leaves behind keeps the prefix taken.
run() { env LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 wine "$@" 8>&-; }
# On a terminal, the program gets it as its console.
if [ -t 2 ]; then
  run "$@"
  exit
fi
# Elsewhere its standard error goes to a file, shown when it ends. wine's
# desktop process (explorer.exe), which wine starts from whichever program
# first needs it and which lives on for about twenty seconds after the last
# one, keeps that program's standard error open: were it CTest's pipe,
# CTest would wait those seconds for the test's output to end.
errors=$(mktemp)
trap 'cat "$errors" >&2; rm -f "$errors"' EXIT
trap 'exit 143' TERM INT
status=0
run "$@" 2>"$errors" || status=$?
exit "$status"
