#!/usr/bin/env bash
# Installs the packages listed in scripts/packages under the given uses
# (e.g. `install-missing.sh build deb`) that this machine does not have yet:
# only those, with apt-get, through sudo when not run as root. Exits non-zero
# with a message saying what to install when it cannot do it itself.
set -euo pipefail
list="$(dirname "${BASH_SOURCE[0]}")/packages"

wanted=()
for use in "$@"; do
  line=$(grep -E "^$use:" "$list") || {
    echo "install-missing.sh: $list has no line '$use:'" >&2
    exit 2
  }
  read -ra names <<<"${line#*:}"
  wanted+=("${names[@]}")
done

if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "bookcat: this system has no dpkg and apt-get; install these (Debian names) yourself: ${wanted[*]}" >&2
  exit 1
fi

# dpkg -s also answers for a package that was removed but left settings
# behind, so its Status line decides.
installed() {
  [[ $(dpkg -s "$1" 2>/dev/null) == *$'\nStatus: install ok installed\n'* ]]
}

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "bookcat: these packages are missing: ${missing[*]}" >&2
    echo "bookcat: installing them needs root and there is no sudo; as root, run:" >&2
    echo "    apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "bookcat: installing the missing packages: ${missing[*]}"
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
if ! "${apt[@]}" update </dev/null || ! "${apt[@]}" install -y "${missing[@]}" </dev/null; then
  echo "bookcat: could not install: ${missing[*]}" >&2
  echo "bookcat: install them by hand (apt-get install ${missing[*]}), then run this again" >&2
  exit 1
fi
