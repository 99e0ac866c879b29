#!/usr/bin/env bash
# bookcat.exe typed at on a real console: wine on a tmux pane gives the
# program a console of its own, read through ReadConsoleW. On a console in
# code page 936 (a Chinese Windows) and in 65001 (UTF-8), a first start
# sets the password, which is never shown, unlocks, and a book whose title
# is typed in Chinese is stored in GBK and listed back, as is one beyond
# GBK, stored as the Linux build stores it; the export with no -o shows its
# CSV as the characters it holds; the companions'
# messages show in Chinese, the import's password hidden too; Ctrl-C at the
# password prompt ends the program, stores nothing, and leaves the console
# echoing again for the program that started it.
#
#   console_under_wine.sh BOOKCAT.EXE WINEPREFIX HARNESS_CHILD.EXE
#
# Wine runs through scripts/windows/wine-run.sh, as every Windows test
# does: under zh_CN.UTF-8, so that its code page is 936 and the pane's
# UTF-8 is read. Exits 0 when every check holds, 1 at the first that does
# not.
set -euo pipefail
program=$(realpath "$1")
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
harness_child=$(realpath "$3")
wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/windows/wine-run.sh
work=$(mktemp -d /tmp/bookcat-console.XXXXXX)
socket=bookcat-console-$$
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A check that fails ends the run: what follows would wait on it.
fail() {
  echo "FAILED ($case): $*"
  tmux -L "$socket" capture-pane -p -t "$case" | sed '/^$/d' | tail -20
  exit 1
}

# What the pane shows now.
shown() { tmux -L "$socket" capture-pane -p -t "$case"; }

# Waits up to 30 seconds for the pane to show a text.
wait_for() {
  local tries=0
  until shown | grep -qF -- "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || return 1
    sleep 0.1
  done
}

# Types one line and waits for the next prompt.
answer() {
  # The prompt is shown just before the echo goes off: typing waits a moment.
  sleep 0.3
  tmux -L "$socket" send-keys -t "$case" -l -- "$1"
  tmux -L "$socket" send-keys -t "$case" Enter
  wait_for "$2" || fail "no \"$2\" after typing \"$1\""
}

# Starts bookcat in a new folder on a pane of its own: CASE, and the
# command wine runs (the program, or cmd setting a code page first). The
# companions' messages are asked for in Chinese (LANGUAGE); the console's
# are Chinese anyway.
start() {
  case=$1
  folder=$work/$case
  mkdir -p "$folder"
  tmux -L "$socket" new-session -d -s "$case" -x 100 -y 50 -c "$folder" \
    "env LANGUAGE=zh_CN '$wine_run' '$WINEPREFIX' $2; echo \"ENDED \$?\"; sleep 60"
}

title_gbk=$(printf '\xd6\xd0\xce\xc4\xca\xe9\xc3\xfb')  # 中文书名 in GBK
for page in 936 65001; do
  if [ "$page" = 936 ]; then
    start cp936 "'$program'"
  else
    start cp65001 "cmd /c 'chcp 65001 >nul & $(winepath -w "$program")'"
  fi
  wait_for "请输入新密码" || fail "no first start"
  answer Mima2024 "请再次输入新密码"
  answer Mima2024 "请输入您的密码"
  answer Mima2024 "登陆成功"
  if shown | grep -q Mima2024; then fail "the password is shown"; fi
  answer 1 "请您输入登录号"
  answer 5 "请您输入书名"
  answer 中文书名 "请您输入作者名"
  answer 作者甲 "请您输入分类号"
  answer 7 "请您输入出版单位"
  answer 出版社 "请您输入出版时间"
  answer 2024年 "请您输入价格"
  answer 9.5元 "是否继续录入"
  # A character beyond the plane and one code page 936 lacks (which it
  # would give the look-alike ￥, A3A4): stored as the Linux build stores
  # them typed on a UTF-8 terminal, FE51 and 81308436, and listed back.
  answer 1 "请您输入登录号"
  answer 9 "请您输入书名"
  answer 𠂇¥ "请您输入作者名"
  answer 乙 "请您输入分类号"
  answer 8 "请您输入出版单位"
  answer 社 "请您输入出版时间"
  answer 2025 "请您输入价格"
  answer 1 "是否继续录入"
  answer 0 "请选择你希望的操作"
  # Wine's console keeps a character beyond the plane as two cells, which
  # reach the pane as two U+FFFD: ¥ after them is what it shows right.
  answer 2 "价格:1"
  shown | grep -qF "书名:中文书名" || fail "the first title is not listed"
  shown | grep -q "书名:.*¥$" || fail "the second title is not listed"
  answer 0 "ENDED 0"
  stored=$(dd if="$folder/text.txt" bs=1 skip=4 count=8 2>/dev/null)
  [ "$stored" = "$title_gbk" ] || fail "the title is not stored in GBK"
  [ "$(od -An -tx1 -j 112 -N 7 "$folder/text.txt" | tr -d ' ')" = fe518130843600 ] ||
    fail "𠂇¥ is not stored as FE51 81308436"
  [ "$(stat -c %s "$folder/text.txt")" = 216 ] || fail "text.txt is not two records"
  # The export with no -o writes to the console what it shows: the CSV's
  # characters, not its UTF-8 bytes read in the console's code page.
  export_program=$(dirname "$program")/bookcat-export.exe
  mkdir -p "$work/export_$page"
  cp "$folder/text.txt" "$work/export_$page/"
  if [ "$page" = 936 ]; then
    start "export_$page" "'$export_program'"
  else
    start "export_$page" "cmd /c 'chcp 65001 >nul & $(winepath -w "$export_program")'"
  fi
  wait_for "ENDED 0" || fail "the export did not end"
  shown | grep -qF "5,中文书名,作者甲,7,出版社,2024年,9.5元" || fail "the export's first row is not shown"
  shown | grep -q "^9,.*¥,乙,8,社,2025,1" || fail "the export's second row is not shown"
done

# The companions beside it, in Chinese on the same kind of console: a
# message, and the import's password prompt with the CSV named, the
# password not shown.
companions=$(dirname "$program")
start export_message "'$companions/bookcat-export.exe' --bogus"
wait_for "未知选项 --bogus" || fail "the export's message is not shown in Chinese"
mkdir -p "$work/import"
cp "$work/cp936/text.txt" "$work/cp936/bookcat.conf" "$work/import/"
{
  printf '\xe7\x99\xbb\xe5\xbd\x95\xe5\x8f\xb7,\xe4\xb9\xa6\xe5\x90\x8d,\xe4\xbd\x9c\xe8\x80\x85\xe5\x90\x8d,'
  printf '\xe5\x88\x86\xe7\xb1\xbb\xe5\x8f\xb7,\xe5\x87\xba\xe7\x89\x88\xe5\x8d\x95\xe4\xbd\x8d,'
  printf '\xe5\x87\xba\xe7\x89\x88\xe6\x97\xb6\xe9\x97\xb4,\xe4\xbb\xb7\xe6\xa0\xbc\r\n6,B,A,1,P,2020,1\r\n'
} >"$work/import/new.csv"
start import "'$companions/bookcat-import.exe' new.csv"
wait_for "密码" || fail "no password prompt"
answer Mima2024 "ENDED 0"
if shown | grep -q Mima2024; then fail "the password is shown"; fi
shown | grep -q "新增 1 本图书" || fail "the import's summary is not shown in Chinese"
[ "$(stat -c %s "$folder/text.txt")" = 324 ] || fail "the book is not imported"
# A file name in Chinese, which the command line hands over in the ANSI
# code page whatever the console speaks, named in the message as typed.
mkdir -p "$work/import_name"
cp "$work/cp936/bookcat.conf" "$work/import_name/"
: >"$work/import_name/text.txt"
start import_name "'$companions/bookcat-import.exe' 书单.csv"
wait_for "ENDED 1" || fail "the import of a missing file did not end with status 1"
shown | grep -qF "无法打开 书单.csv" || fail "the file's Chinese name is not shown as typed"

# Ctrl-C at the login's password prompt, echo off: the program ends, by
# the control event, nothing is stored, and the console echoes again for
# the program that started bookcat there (harness_child, which outlives
# the Ctrl-C and then looks at the console's mode).
start ctrl_c "'$harness_child' console-echo '$(winepath -w "$program" 2>/dev/null)'"
wait_for "请输入新密码" || fail "no first start"
answer Mima2024 "请再次输入新密码"
answer Mima2024 "请输入您的密码"
tmux -L "$socket" send-keys -t "$case" C-c
wait_for "ENDED" || fail "Ctrl-C did not end the program"
shown | grep -q "echo on" || fail "the console does not echo after Ctrl-C"
[ ! -s "$folder/text.txt" ] || fail "text.txt written"

# Ctrl-C at the password prompt of an import that replaces the catalogue,
# whose new text.txt is already being written as a temporary file beside
# the old (begun with the first book read): the prompt's handler gives the
# echo back and hands the event on to the one that removes the temporary
# file, and the program ends by the event; the folder is as it was.
mkdir -p "$work/import_ctrl_c"
cp "$work/cp936/text.txt" "$work/cp936/bookcat.conf" "$work/import/new.csv" "$work/import_ctrl_c/"
start import_ctrl_c "'$harness_child' console-echo '$(winepath -w "$companions/bookcat-import.exe" 2>/dev/null) --replace new.csv'"
wait_for "密码" || fail "no password prompt"
others() { ls -A "$folder" | grep -vx -e bookcat.conf -e new.csv -e text.txt -e .bookcat.lock || true; }
[ -n "$(others)" ] || fail "no temporary file at the password prompt"
sleep 0.3
tmux -L "$socket" send-keys -t "$case" C-c
wait_for "ENDED" || fail "Ctrl-C did not end the import"
shown | grep -q "echo on" || fail "the console does not echo after Ctrl-C"
[ -z "$(others)" ] || fail "left behind: $(others)"
cmp -s "$folder/text.txt" "$work/cp936/text.txt" || fail "text.txt changed"

echo "console under wine: every check held"
