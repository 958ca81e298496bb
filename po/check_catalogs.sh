#!/bin/sh
# Every language shipped is complete: each text of the program and the
# pages (velmora.pot as the build gathers it) is in the language's .po file,
# translated and not fuzzy, and the file compiles with its format checks.
#   check_catalogs.sh <po folder> <velmora.pot> <language>...
set -u
po=$1 pot=$2
shift 2
status=0
for lang in "$@"; do
  file="$po/$lang.po"
  if [ ! -f "$file" ]; then
    echo "$lang: no $file"; status=1; continue
  fi
  if ! msgcmp "$file" "$pot"; then
    echo "$lang: texts missing (above)"; status=1
  fi
  stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$file" 2>&1) || status=1
  echo "$lang: $stats"
  case "$stats" in
    *fuzzy*|*untranslated*) echo "$lang: not complete"; status=1 ;;
  esac
done
exit $status
