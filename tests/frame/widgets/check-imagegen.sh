#!/usr/bin/env bash
# check-imagegen.sh IMAGEGEN QRC OUTDIR: the generator writes exactly the
# files the resource bundle lists, each a readable image of the committed size.
set -euo pipefail
gen=$1 qrc=$2 out=$3
rm -rf "$out"
"$gen" "$out"
want=$(sed -n 's:.*<file>\(.*\)</file>.*:\1:p' "$qrc" | sort)
have=$(cd "$out" && ls | sort)
if [ "$want" != "$have" ]; then
  echo "bundle and generator differ:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
src=$(dirname "$qrc")
status=0
for f in $want; do
  [ -s "$out/$f" ] || { echo "empty: $f"; status=1; }
  # Same format and size as the committed picture (pixels may differ with fonts).
  if [ "$(head -c 8 "$out/$f" | od -An -tx1)" != "$(head -c 8 "$src/$f" | od -An -tx1)" ]; then
    echo "format differs: $f"; status=1
  fi
  case $f in
  *.png)
    if [ "$(dd if="$out/$f" bs=1 skip=16 count=8 2>/dev/null | od -An -tx1)" != \
         "$(dd if="$src/$f" bs=1 skip=16 count=8 2>/dev/null | od -An -tx1)" ]; then
      echo "size differs: $f"; status=1
    fi ;;
  esac
done
echo "$(echo "$want" | wc -l) pictures checked"
exit $status
