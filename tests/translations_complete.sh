#!/usr/bin/env bash
# Every text the companions translate has its zh_CN translation: the sources'
# messages as xgettext finds them now are all in po/bookcat.pot, and each
# has a translation in po/zh_CN.po that is neither empty nor fuzzy (msgcmp),
# whose printf conversions match the English ones (msgfmt --check).
#
#   translations_complete.sh SOURCE_DIR XGETTEXT_OPTION... -- SOURCE...
set -euo pipefail
source_dir=$1
shift
options=()
while [ "$1" != -- ]; do
  options+=("$1")
  shift
done
shift
cd "$source_dir"
fresh=$(mktemp --suffix=.pot)
trap 'rm -f "$fresh"' EXIT
xgettext "${options[@]}" -o "$fresh" "$@"
status=0
msgcmp --use-untranslated po/bookcat.pot "$fresh" ||
  { echo "po/bookcat.pot lacks the messages above: cmake --build BUILD --target bookcat_pot"; status=1; }
msgcmp po/zh_CN.po "$fresh" ||
  { echo "po/zh_CN.po lacks a translation of the messages above, or has it fuzzy"; status=1; }
msgfmt --check --output-file=/dev/null po/zh_CN.po || status=1
exit $status
