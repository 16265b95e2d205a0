#!/usr/bin/env bash
# Holds one Write (the backup, then the save replaced) to its system calls,
# as bench/write_calls.sh counts them: at most 32 from the backup's open of
# the save to the rename of the new save (two of them the looks that keep a
# changed save from being lost: at the source once it is copied, and at the
# save just before the rename), of which the four flushes (each new file
# and its folder, twice) are there, and the same count when run again; and
# that the whole run of a Write makes as many calls beside 10,000 other files
# as beside none, reading no folder. Skipped, saying why, where strace is
# missing or cannot trace.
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
# Write's own work does not grow with the folder: the whole run, once the
# backup exists, beside no other file and beside 10,000.
whole_run() {
  strace -qq -o "$work/run" "$driver" write "$1/KAV01.SAV"
  echo "$(wc -l <"$work/run") $(grep -c '^getdents64(' "$work/run" || true)"
}
mkdir "$work/crowded"
cp "$work/KAV01.SAV" "$work/crowded/KAV01.SAV"
(cd "$work/crowded" && seq -f 'KAV%05g.TXT' 10000 | xargs touch)
"$driver" write "$work/crowded/KAV01.SAV"
read -r alone alone_reads < <(whole_run "$work")
read -r crowded crowded_reads < <(whole_run "$work/crowded")
echo "the whole run: $alone calls beside no other file, $crowded beside 10,000 (folder reads: $alone_reads, $crowded_reads)"
if [[ "$alone" != "$crowded" || "$crowded_reads" != 0 ]]; then
  echo "Write's calls grow with the folder" >&2
  fails=1
fi
exit "$fails"
