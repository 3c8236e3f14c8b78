#!/usr/bin/env bash
# The shell helper: start klvsim, talk to it through the mount and klvsimctl, stop it.
set -euo pipefail
. "$1"
root=$(mktemp -d "${TMPDIR:-/tmp}/klvsh.XXXXXX")
trap 'sim_stop "$root"; rm -rf "$root"' EXIT
sim_start "$root" --controller 100
dev=$root/sys/module/klv100_common/klv100_dev/settings
printf '08\n' >"$dev/nvparam_id"
[ "$(cat "$dev/nvparam_data")" = 0002 ]
[ "$(simctl "$root" param 100 config 08)" = 0002 ]
simctl "$root" log | grep -qx 'write klv100_common/klv100_dev/settings/nvparam_id "08\\n" 3 [0-9.]*'
if simctl "$root" bogus 2>/dev/null; then echo "bogus command accepted"; exit 1; fi
sim_stop "$root"
if mountpoint -q "$root/sys/module"; then echo "still mounted"; exit 1; fi

# A starter killed outright (a test timing out) leaves no mount behind:
# klvsim notices its parent's end and unmounts, whatever its process group.
other=$root/orphan
# exec: the starter's own pid is klvsim's parent, and nothing of it is left
# holding this script's output open once it is killed.
bash -c '. "$1"; sim_start "$2" --controller 200 && exec sleep 60' _ "$1" "$other" >/dev/null 2>&1 &
starter=$!
for _ in $(seq 500); do mountpoint -q "$other/sys/module" && break; sleep 0.01; done
mountpoint -q "$other/sys/module" || { echo "orphan test: klvsim did not come up"; exit 1; }
kill -KILL -- "$starter"
wait "$starter" 2>/dev/null || true
for _ in $(seq 300); do mountpoint -q "$other/sys/module" || break; sleep 0.01; done
if mountpoint -q "$other/sys/module"; then
  fusermount3 -u -z "$other/sys/module"
  echo "klvsim outlived its killed starter and left its mount"; exit 1
fi
echo "shell helper ok"
