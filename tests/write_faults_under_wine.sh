#!/usr/bin/env bash
# The Windows programs under wine, each write of theirs made to fail past a
# file-size limit (prlimit on the wine process, SIGXFSZ ignored as the
# programs ignore it on Linux, so that a write past it fails and the
# program goes on): every one ends in the failure said, status 1, and the
# old file kept as it was, nothing left beside it. The .xlsx export's
# temporary files, the library's, under a limit that the rows waiting
# overrun, and under one byte less than the sheet part's size, whose last
# write alone fails (before, a workbook cut short was kept, status 0); the
# CSV and the page; the import's new text.txt, its backup copied where
# text.txt can take no more links, and a restore; the password of a first
# start; and the console's save, which keeps the change in memory and says
# so. And an .xlsx export killed while it writes leaves none of the
# library's temporary files.
#
#   write_faults_under_wine.sh BIN WINEPREFIX
#
# BIN holds bookcat.exe, bookcat-export.exe and bookcat-import.exe (and the
# UTF-8 twin bookcat.utf8.exe). Wine runs through
# scripts/windows/wine-run.sh, as every Windows test does; the companions
# speak English (LANGUAGE=en). The catalogue is made by python3. Exits 0
# when every check holds, 1 at the first that does not.
set -euo pipefail
bin=$(realpath "$1")
wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/windows/wine-run.sh
# One prefix for the whole test, the keeper's and every run's (taken once
# here when the test asks for one of its own, then used by each wine-run.sh).
prefix=$(realpath "$2")
if [ "${BOOKCAT_WINE_TAKE:-}" = 1 ]; then
  # shellcheck source=scripts/windows/wine-prefix.sh
  source "$(dirname "$wine_run")/wine-prefix.sh"
  wine_prefix_take "$prefix"
  prefix=$WINEPREFIX
fi
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/bookcat-write-faults.XXXXXX)
export LANGUAGE=en WINEDEBUG=-all
# A program of the prefix kept running meanwhile, without a limit (bookcat
# at its first prompt, reading a FIFO that this script holds open), so that
# the prefix's wineserver stays up and unlimited: one that a limited
# program started would have its limit.
mkdir "$work/keeper"
mkfifo "$work/keeper-input"
(cd "$work/keeper" && exec bash "$wine_run" "$prefix" "$bin/bookcat.exe") \
  <"$work/keeper-input" >/dev/null 2>&1 &
keeper=$!
exec 7>"$work/keeper-input"
# shellcheck disable=SC2317  # run by the trap
finish() {
  exec 7>&-
  wait "$keeper" || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAILED ($case): $*"
  echo "its standard error, wine's included:"
  cat "$work/all-errors"
  exit 1
}

# Runs a program of BIN in the current folder: standard input from $input
# (empty when unset), standard output (through a pipe) to $work/out,
# standard error to $work/errors without wine's own lines; the status in
# $status. With LIMIT set, past LIMIT bytes a write to a file fails.
run() {
  local limit=(env)
  [ -z "${LIMIT:-}" ] || limit=(prlimit --fsize="$LIMIT" bash -c "trap '' XFSZ; exec \"\$@\"" _)
  status=0
  printf '%s' "${input:-}" | "${limit[@]}" bash "$wine_run" "$prefix" "$bin/$1" "${@:2}" \
    2>"$work/all-errors" | cat >"$work/out" || status=$?
  # wine's own complaints (such as a volume it cannot name, an error its
  # server has no Windows code for) are not the program's; the program's
  # lines end in CR LF, as Windows' do.
  grep -v -e '^wine: ' -e '^wineserver: ' "$work/all-errors" | tr -d '\r' >"$work/errors" || true
}

expect_errors() {
  [ "$(cat "$work/errors")" = "$1" ] || fail "said \"$(cat "$work/errors")\", not \"$1\""
}
expect_status() {
  [ "$status" = "$1" ] || fail "status $status, not $1"
}
# The names in the current folder, in order, each followed by a blank.
names() {
  find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' '
}
expect_names() {
  [ "$(names)" = "$1" ] || fail "the folder holds $(names), not $1"
}

# A catalogue of 5,000 books: 540,000 bytes of text.txt, some 2 MB of
# sheet XML.
books() {
  python3 -c "
import sys
sys.path.insert(0, sys.argv[1])
from record_images import catalogue_bytes
books = [(n, '书名%d' % n, '作者', 7, '人民文学出版社', '1999.10', '59.70') for n in range(1, 5001)]
sys.stdout.buffer.write(catalogue_bytes(books))
" "$tests" >"$1"
}

# --- The export ---------------------------------------------------------
case="export"
mkdir "$work/export"
cd "$work/export"
books text.txt
# What a write past the limit fails with, as the export's own checked
# writes say it: wine tells the program so.
LIMIT=102400 run bookcat-export.exe -o books.csv
expect_status 1
reason=$(sed -n 's/^bookcat-export: cannot write books.csv: //p' "$work/errors")
[ -n "$reason" ] || fail "the CSV past the limit said \"$(cat "$work/errors")\""
[ ! -e books.csv ] || fail "a books.csv was left"
expect_names "text.txt "
run bookcat-export.exe -o books.xlsx
expect_status 0
sheet_size=$(python3 -c "
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).getinfo('xl/worksheets/sheet1.xml').file_size)
" books.xlsx)
for name in books.xlsx books.csv books.html; do
  for limit in 102400 $((sheet_size - 1)); do
    # The sheet part's size is the workbook's alone.
    [ "$name" = books.xlsx ] || [ "$limit" = 102400 ] || continue
    case="export -o $name, limit $limit"
    printf 'the old file' >"$name"
    LIMIT=$limit run bookcat-export.exe -o "$name"
    expect_errors "bookcat-export: cannot write $name: $reason"
    expect_status 1
    [ "$(cat "$name")" = "the old file" ] || fail "$name was changed"
    expect_names "$name text.txt "
    rm "$name"
  done
done
# The same books without a limit make the workbook.
case="export -o books.xlsx"
run bookcat-export.exe -o books.xlsx
expect_status 0
expect_errors ""
python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    assert book.testzip() is None
    assert book.read('xl/worksheets/sheet1.xml').endswith(b'</worksheet>')
" books.xlsx || fail "the workbook is not whole"
expect_names "books.xlsx text.txt "

# --- The import and the console: a catalogue with a password -------------
# The password chosen at the first start cannot be saved: the console says
# so and ends; the next start asks for it again.
case="first start, limit 50"
mkdir "$work/catalogue"
cd "$work/catalogue"
input=$'secret12\nsecret12\n' LIMIT=50 run bookcat.utf8.exe
grep -qF "错误！无法保存 bookcat.conf（$reason）,程序无法启动。" "$work/out" ||
  fail "the failed save of the password is not said"
[ ! -e bookcat.conf ] || fail "a bookcat.conf was left"
case="first start"
input=$'secret12\nsecret12\n' run bookcat.exe
[ -s bookcat.conf ] || fail "no password was set"
books "$work/all.txt"
cp "$work/all.txt" text.txt
run bookcat-export.exe -o ../all.csv
same_catalogue() {
  cmp -s text.txt "$work/old.txt" || fail "text.txt was changed"
}

# 1,000 books replaced by the 5,000 of the CSV: the new text.txt is past
# the limit.
case="import --replace, limit 262144"
head -c 108000 "$work/all.txt" >text.txt
cp text.txt "$work/old.txt"
input=$'secret12\n' LIMIT=262144 run bookcat-import.exe --replace ../all.csv
expect_errors "Password: bookcat-import: cannot save text.txt: writing failed ($reason); it is as it was, nothing imported"
expect_status 1
same_catalogue
expect_names ".bookcat.lock bookcat.conf text.txt "

# 5,000 books replaced by 1,000, text.txt with all the links the file
# system gives it (the others in a folder beside): the backup is then a
# copy, which is past the limit, where the new text.txt would have room.
case="import --replace with a copied backup, limit 262144"
cp "$work/all.txt" text.txt
cp text.txt "$work/old.txt"
head -n 1001 "$work/all.csv" >books.csv
mkdir "$work/links"
if python3 -c "
import os, sys
for n in range(1, 70001):
    try:
        os.link('text.txt', os.path.join(sys.argv[1], str(n)))
    except OSError:
        sys.exit(0)
sys.exit(1)
" "$work/links"; then
  input=$'secret12\n' LIMIT=262144 run bookcat-import.exe --replace books.csv
  first=$(head -n 1 "$work/errors")
  [ "${first#Password: bookcat-import: cannot keep the old text.txt as a backup: writing failed (}" != "$first" ] ||
    fail "said \"$(cat "$work/errors")\""
  expect_status 1
  same_catalogue
  expect_names ".bookcat.lock bookcat.conf books.csv text.txt "
else
  echo "($case: skipped, the file system of /tmp gives a file more than 70000 links)"
fi
rm -rf "$work/links"

# A restore of a backup past the limit: the catalogue as it was.
case="import --restore, limit 262144"
cp "$work/all.txt" text.txt
input=$'secret12\n' run bookcat-import.exe --replace books.csv
expect_status 0
backup=$(find . -maxdepth 1 -name 'text.txt.*' -printf '%P\n')
[ -n "$backup" ] || fail "the replace kept no backup"
cp text.txt "$work/old.txt"
input=$'secret12\n' LIMIT=262144 run bookcat-import.exe --restore "$backup"
expect_errors "Password: bookcat-import: cannot save text.txt: writing failed ($reason); it is as it was, nothing imported"
expect_status 1
same_catalogue
cmp -s "$backup" "$work/all.txt" || fail "the backup was changed"
rm "$backup"

# The console adds a book to a text.txt of one record, with room for one.
case="the console's save, limit 150"
python3 -c "
import sys
sys.path.insert(0, sys.argv[1])
from record_images import catalogue_bytes
sys.stdout.buffer.write(catalogue_bytes([(1, '书1', '', 0, '', '', '')]))
" "$tests" >text.txt
cp text.txt "$work/old.txt"
rm books.csv
input=$'secret12\n1\n2\nbook2\nA\n0\nP\n2020.01\n1.00\n0\n0\n' LIMIT=150 run bookcat.utf8.exe
expect_status 0
grep -qF "错误！无法保存 text.txt：写入失败（$reason）。这次修改只保存在内存中，下次保存成功时会一并写入。" "$work/out" ||
  fail "the failed save is not said"
grep -qF "书名:book2" "$work/out" || fail "the book added is not listed"
same_catalogue
expect_names ".bookcat.lock bookcat.conf text.txt "
# A killed export leaves none of the library's temporary files: the system
# removes them as the program's handles close.
case="export -o books.xlsx, killed"
mkdir "$work/killed"
cd "$work/killed"
python3 -c "
import sys
data = open(sys.argv[1], 'rb').read()
sys.stdout.buffer.write(data * 30)
" "$work/all.txt" >text.txt
setsid bash "$wine_run" "$prefix" "$bin/bookcat-export.exe" -o books.xlsx >/dev/null 2>&1 &
export_pid=$!
for ((tries = 0; tries < 600; tries++)); do
  [ -z "$(find . -maxdepth 1 -name 'bkc*.tmp')" ] || break
  sleep 0.05
done
[ "$tries" -lt 600 ] || fail "no temporary file of the library's came"
kill -KILL -- "-$export_pid"
wait "$export_pid" 2>/dev/null || true
for ((tries = 0; tries < 100; tries++)); do
  [ -n "$(find . -maxdepth 1 -name 'bkc*.tmp')" ] || break
  sleep 0.05
done
[ -z "$(find . -maxdepth 1 -name 'bkc*.tmp')" ] || fail "left $(find . -maxdepth 1 -name 'bkc*.tmp')"
[ ! -e books.xlsx ] || fail "a books.xlsx was made"
echo "every write that failed was said, and every old file kept"
