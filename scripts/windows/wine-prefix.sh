# Sourced by the scripts that run the Windows tests under wine (wine-run.sh,
# tests/write_faults_under_wine.sh). One test at a time in each wine prefix:
# wine 8.0's wineserver crashes (SIGSEGV) within seconds when several test
# programs start and end their children side by side in one prefix, and
# every program of the prefix then hangs. So a test asks, by BOOKCAT_WINE_TAKE=1
# in its environment (tests/CMakeLists.txt), for a prefix of its own among
# those scripts/windows/build.sh keeps up beside the first: BASE-1 to
# BASE-N, N one less than BOOKCAT_WINE_PREFIXES.

# Sets WINEPREFIX to a prefix for the test: the one a script above took
# (BOOKCAT_WINE_TAKEN), else the first of the numbered ones no other test
# holds, held by a lock on descriptor 8 until this shell ends (waiting while
# every one is held), else, without numbered ones, BASE itself.
wine_prefix_take() {
  local base=$1 count=${BOOKCAT_WINE_PREFIXES:-1} i
  if [ -n "${BOOKCAT_WINE_TAKEN:-}" ]; then
    export WINEPREFIX=$BOOKCAT_WINE_TAKEN
    return
  fi
  export WINEPREFIX=$base
  [ "$count" -gt 1 ] || return 0
  while :; do
    for ((i = 1; i < count; i++)); do
      exec 8>"$base-$i/.test.lock"
      if flock -n 8; then
        export WINEPREFIX=$base-$i BOOKCAT_WINE_TAKEN=$base-$i
        return
      fi
      exec 8>&-
    done
    sleep 0.1
  done
}
