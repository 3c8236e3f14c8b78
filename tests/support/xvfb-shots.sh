#!/usr/bin/env bash
# Runs the screenshot program on a private Xvfb display; the pictures land in
# <build>/shots. Usage: xvfb-shots.sh PROGRAM [WxHxD]. Exit 77 (skipped)
# when there is no Xvfb.
set -uo pipefail
prog=$1
screen=${2:-1920x1200x24}
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fdfile" 2>/dev/null &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
display=$(tr -d '\n' <"$fdfile")
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$display QT_QPA_PLATFORM=xcb "$prog"
