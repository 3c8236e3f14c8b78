# Sourced by the benchmarks. scratch_dir NAME LONGEST: a new directory
# $TMPDIR/NAME-XXXXXX (/tmp without TMPDIR), or under /tmp when the path
# LONGEST below it would be too long for a socket's address (107 bytes).
scratch_dir() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  if [ $((${#dir} + ${#2} + 1)) -gt 107 ]; then
    rmdir "$dir"
    dir=$(mktemp -d "/tmp/$1-XXXXXX")
  fi
  echo "$dir"
}
