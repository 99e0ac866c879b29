#!/usr/bin/env bash
# Opens the sample catalogue (examples/text.txt, twelve books) in a fresh
# scratch folder and starts bookcat there, so every command can be tried
# without touching a real catalogue. Builds bookcat first if needed.
#
#   bash examples/try.sh        (from anywhere)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$repo/build/bookcat"

if [ ! -x "$binary" ]; then
  echo "try.sh: $binary is missing; building it first"
  cmake -S "$repo" -B "$repo/build"
  cmake --build "$repo/build" -j "$(nproc)" --target bookcat
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/bookcat-try.XXXXXX")"
cp "$repo/examples/text.txt" "$scratch/text.txt"

cat <<EOF
try.sh: scratch folder: $scratch
try.sh: it holds a copy of the sample catalogue (12 books); your real
        catalogue is not touched.
try.sh: this folder has no bookcat.conf yet, so bookcat first asks you to
        choose a new password (type it twice), then asks for it once to log in.
try.sh: things to try: 2 lists all books; 3 then 2 and 鲁迅 finds two books;
        1 adds a book; 4 and 1007 deletes one; 0 quits.
EOF
if [ -t 0 ]; then
  printf 'try.sh: press Enter to start bookcat... '
  read -r _ || true
fi

status=0
(cd "$scratch" && "$binary") || status=$?

cat <<EOF

try.sh: bookcat ended with status $status. The scratch folder stays at
        $scratch
        (text.txt and bookcat.conf are there); remove it with: rm -r $scratch
EOF
exit "$status"
