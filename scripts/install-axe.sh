#!/usr/bin/env bash
# Installs axe-core, the accessibility checker that the HTML catalogue's
# browser test injects into the page, from the npm registry into a folder
# of the build (never into the repository):
#
#   bash scripts/install-axe.sh [BUILD]      (BUILD defaults to build)
#
# leaves BUILD/npm/node_modules/axe-core/axe.min.js, where the test looks.
# npm itself comes from Debian (the npm: line of scripts/packages) when the
# machine has none.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
version=4.14.1
folder="$build/npm"
if [ -f "$folder/node_modules/axe-core/axe.min.js" ] &&
  grep -q "\"version\": \"$version\"" "$folder/node_modules/axe-core/package.json"; then
  exit 0
fi
command -v npm >/dev/null || bash scripts/install-missing.sh npm
mkdir -p "$folder"
npm install --prefix "$folder" --no-save --no-audit --no-fund "axe-core@$version" </dev/null
[ -f "$folder/node_modules/axe-core/axe.min.js" ] || {
  echo "install-axe.sh: npm did not install $folder/node_modules/axe-core/axe.min.js" >&2
  exit 1
}
