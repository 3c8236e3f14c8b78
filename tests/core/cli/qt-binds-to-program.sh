#!/bin/sh
# The Qt part binds to the program's copy of the start-up and controller
# code: it needs no core library (which would bring a second copy, keeping
# state of its own), defines no strong symbol the core defines, and the
# program exports every one of those. Weak and unique definitions (inline
# functions, templates) and the linker's own markers may rightly sit in both.
# Usage: qt-binds-to-program.sh PROGRAM CORE QT
set -eu
program=$1 core=$2 qt=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
strong() {
  nm -D --defined-only "$1" |
    awk '$2 ~ /^[TDBR]$/ && $3 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ {print $3}' | sort -u
}
if readelf -d "$qt" | grep 'NEEDED.*libkelset'; then
  echo "the Qt part loads a library of ours"; exit 1
fi
strong "$core" >"$tmp/core"
strong "$qt" >"$tmp/qt"
nm -D --defined-only "$program" | awk '{print $3}' | sort -u >"$tmp/program"
[ -s "$tmp/core" ] && [ -s "$tmp/qt" ] || { echo "no dynamic symbols read"; exit 1; }
both=$(comm -12 "$tmp/core" "$tmp/qt")
[ -z "$both" ] || { printf 'defined in both libraries:\n%s\n' "$both"; exit 1; }
missing=$(comm -23 "$tmp/core" "$tmp/program")
[ -z "$missing" ] || { printf 'not exported by the program:\n%s\n' "$missing"; exit 1; }
