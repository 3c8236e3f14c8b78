#!/bin/sh
# A verb loads no C++ runtime library: the program carries its own copy,
# hidden. None of that copy is exported, so that Qt and the system's runtime,
# loaded with the window's Qt part, never bind to it or to its data; only the
# program's own instances of template functions (weak, the same code) share
# names with the system's.
# Usage: program-runtime.sh PROGRAM SYSTEM_RUNTIME
set -eu
program=$1 runtime=$2
if readelf -d "$program" | grep 'NEEDED.*libstdc++'; then
  echo "the program loads the system's C++ runtime"; exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nm -D --defined-only "$program" | awk '$2 ~ /^[TDBRVu]$/ {print $3}' | sort -u >"$tmp/program"
nm -D --defined-only "$runtime" | awk '{sub(/@.*/, "", $3); print $3}' | sort -u >"$tmp/runtime"
[ -s "$tmp/program" ] && [ -s "$tmp/runtime" ] || { echo "no dynamic symbols read"; exit 1; }
both=$(comm -12 "$tmp/program" "$tmp/runtime")
[ -z "$both" ] || { printf 'the C++ runtime'"'"'s own definitions exported by the program:\n%s\n' "$both"; exit 1; }
