#!/usr/bin/env bash
# kelset with no verb on a simulated KLV200 under Xvfb with openbox: the
# window at 780 x 500 and connected; the controller switched to its
# bootloader (the poll then runs every 500 ms and reads the bootloader's
# versions); the KLV200 gone and a KLV100 on the other driver (the restart
# notice, nothing of the KLV100 read but its screen list); closed by the
# window manager: status 0 and no lock file.
# Usage: window-e2e.sh SIM_HELPER KELSET SHOT_DIR. Exit 77 without Xvfb.
set -uo pipefail
helper=$1 kelset=$2 shots=$3
command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null ||
  { echo "no Xvfb, openbox or xdotool: skipped"; exit 77; }
# shellcheck source=/dev/null
source "$helper"
root=$(mktemp -d /tmp/kelset-window-XXXXXX)
mkdir -p "$root/var/lock" "$shots"
fdfile=$root/display
xpid= wmpid= kpid=
cleanup() {
  local p
  for p in $kpid $wmpid $xpid; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  sim_stop "$root"
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$root/kelset.err" ] && cat "$root/kelset.err"; exit 1; }

sim_start "$root" --controller 200 --module 100 || fail "klvsim"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xpid=$!
for _ in $(seq 200); do [ -s "$fdfile" ] && break; sleep 0.05; done
export DISPLAY=:$(tr -d '\n' <"$fdfile")
[ "$DISPLAY" != ":" ] || fail "Xvfb gave no display"
openbox --sm-disable >/dev/null 2>&1 &
wmpid=$!
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
sleep 0.5 # openbox owns the screen a little before it manages windows

KELSET_SYSROOT=$root QT_QPA_PLATFORM=xcb "$kelset" >"$root/kelset.out" 2>"$root/kelset.err" &
kpid=$!
wid=
for _ in $(seq 600); do
  wid=$(xdotool search --onlyvisible --name '^Kelset  \( ' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || fail "no Kelset window"
[ -f "$root/var/lock/kelset.lck" ] || fail "no lock file while running"
size=$(xwininfo -id "$wid" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = "780x500" ] || fail "window is $size"
title=$(xdotool getwindowname "$wid")
[ "$title" = "Kelset  ( 03.00.07_03.00.07 )" ] || fail "title '$title'"
sleep 1
import -window root "$shots/window_connected.png" 2>/dev/null

# The bootloader: the tab set changes, the poll runs at 500 ms (at most one
# poll in 2.5 s would mean the connected state's 3000 ms).
simctl "$root" log clear >/dev/null
simctl "$root" mode 200 bl >/dev/null
for _ in $(seq 200); do
  simctl "$root" log | grep -q 'read .*klv200_bl/.*bl_ver_' && break
  sleep 0.1
done
simctl "$root" log | grep -q 'read .*klv200_bl/.*bl_ver_' || fail "the bootloader's versions were not read"
simctl "$root" log clear >/dev/null
sleep 2.5
polls=$(simctl "$root" log | grep -c 'read .*driver_connected_screens')
[ "$polls" -ge 2 ] || fail "only $polls connection polls in 2.5 s in the bootloader"
import -window root "$shots/window_bootloader.png" 2>/dev/null

# A controller on the other driver: no pages, only the advice to restart.
simctl "$root" mode 200 none >/dev/null
simctl "$root" mode 100 app >/dev/null
simctl "$root" log clear >/dev/null
for _ in $(seq 50); do
  simctl "$root" log | grep -q 'read .*klv100_common/driver_information/driver_connected_screens' && break
  sleep 0.1
done
simctl "$root" log | grep -q 'read .*klv100_common/driver_information/driver_connected_screens' ||
  fail "the other driver's screen list was not read"
sleep 1
simctl "$root" log | grep 'klv100_dev' && fail "the KLV100 controller was read"
import -window root "$shots/window_other_driver.png" 2>/dev/null

# Closed as a user closes it: the window manager's close.
# Alt+F4 goes to the focused window: on a loaded machine the activation may
# land late, so the key waits for it, and is pressed again, as a user would,
# when the first press reached no window.
# Once the window is gone the close has been taken: the end is waited for,
# however long a sanitizer build on a loaded machine takes to get there.
window_open() { xwininfo -id "$wid" >/dev/null 2>&1; }
for _ in $(seq 5); do
  kill -0 "$kpid" 2>/dev/null || break
  window_open || break
  xdotool windowactivate "$wid" >/dev/null 2>&1
  for _ in $(seq 100); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break
    sleep 0.05
  done
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 80); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.05; done
done
window_open && kill -0 "$kpid" 2>/dev/null && fail "the window stays after the close"
for _ in $(seq 1200); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$kpid" 2>/dev/null && fail "kelset still runs 60 s after its window closed"
wait "$kpid"
status=$?
kpid=
[ "$status" -eq 0 ] || fail "status $status"
[ ! -e "$root/var/lock/kelset.lck" ] || fail "the lock file stayed"
echo "ok: shots in $shots"
