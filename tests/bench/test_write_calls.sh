#!/usr/bin/env bash
# Holds one Write (the backup, then the save replaced) to its system calls,
# as bench/write_calls.sh counts them: at most 32 from the backup's open of
# the save to the rename of the new save (two of them the looks that keep a
# changed save from being lost: at the source once it is copied, and at the
# save just before the rename), of which the four flushes (each new file
# and its folder, twice) are there, and the same count when run again. Skipped, saying why, where strace is missing or cannot trace.
# Usage: tests/bench/test_write_calls.sh BENCH_WRITE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed (scripts/setup.sh test installs it)"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "SKIPPED: strace cannot trace here (ptrace not allowed)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1359 /dev/urandom >"$work/KAV01.SAV"
counter=$here/../../bench/support/write_calls.sh
fails=0
for round in "a first Write" "a Write that replaces the backup" "the same again"; do
  out=$(bash "$counter" "$driver" "$work/KAV01.SAV" --list)
  count=$(tail -n 1 <<<"$out")
  flushes=$(grep -c '^  fsync(' <<<"$out" || true)
  echo "$round: $count calls, $flushes flushes"
  if ((count > 32)) || [[ "$flushes" != 3 ]]; then  # the fourth follows the last rename
    echo "$out" >&2
    fails=1
  fi
  [[ "$round" == "the same again" && "$count" != "$last" ]] && { echo "the count changed: $last, then $count" >&2; fails=1; }
  last=$count
done
# The fourth flush: the save's folder, after the rename.
strace -qq -e trace=fsync -o "$work/flushes" "$driver" write "$work/KAV01.SAV"
[[ $(grep -c '^fsync(' "$work/flushes") == 4 ]] || { cat "$work/flushes" >&2; fails=1; }
exit "$fails"
