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
mapfile -t files <<<"$want"
status=0
# Every file at least as long as the header compared below; then the first
# 24 bytes of each, one line a file, from a few processes for all of them: a
# handful of processes per file made this take seconds, and far longer on a
# loaded machine.
for dir in "$out" "$src"; do
  short=$(cd "$dir" && wc -c -- "${files[@]}" | awk '$2 != "total" && $1 < 24 { print $2 }')
  for f in $short; do echo "shorter than its header: $dir/$f"; status=1; done
done
[ $status -eq 0 ] || exit 1
headers() { (cd "$1" && head -qc 24 -- "${files[@]}") | od -An -v -tx1 -w24; }
mapfile -t got < <(headers "$out")
mapfile -t committed < <(headers "$src")
for i in "${!files[@]}"; do
  f=${files[$i]}
  # Same format and size as the committed picture (pixels may differ with fonts):
  # the signature, and for a PNG the width and height of its header.
  read -ra g <<<"${got[$i]}"
  read -ra c <<<"${committed[$i]}"
  if [ "${g[*]:0:8}" != "${c[*]:0:8}" ]; then
    echo "format differs: $f"; status=1
  fi
  case $f in
  *.png)
    if [ "${g[*]:16:8}" != "${c[*]:16:8}" ]; then
      echo "size differs: $f"; status=1
    fi ;;
  esac
done
echo "${#files[@]} pictures checked"
exit $status
