#!/usr/bin/env bash
# Holds one Write (the backup, the history's version, then the save
# replaced) to its system calls, as bench/write_calls.sh counts them: from
# the backup's open of the save to the rename of the new save. With the
# backup and the save's history there, at most 100 calls (32 of them the
# backup and the save's own, two of those the looks that keep a changed save
# from being lost: at the source once it is copied, and at the save just
# before the rename; the rest the history's, one more for each version it
# holds), of which the five flushes (the backup, the version and the new
# save, and the folders of the first two) are there, and one call more at
# most when run again with one version more; the first Write, which also
# makes the history's folders, at most 140. And that the whole run of a
# Write makes as many calls beside 10,000 other files as beside none,
# reading no folder but the history's. Skipped, saying why, where strace is
# missing or cannot trace.
# Usage: tests/bench/test_write_calls.sh BENCH_WRITE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed (scripts/setup.sh test installs it)"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "SKIPPED: strace cannot trace here (ptrace not allowed)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/alone.data
mkdir "$work/alone"
head -c 1359 /dev/urandom >"$work/alone/KAV01.SAV"
counter=$here/../../bench/support/write_calls.sh
fails=0
for round in "a first Write" "a Write that replaces the backup" "the same again"; do
  out=$(bash "$counter" "$driver" "$work/alone/KAV01.SAV" --list)
  count=$(tail -n 1 <<<"$out")
  flushes=$(grep -c '^  fsync(' <<<"$out" || true)
  echo "$round: $count calls, $flushes flushes"
  if [[ "$round" == "a first Write" ]]; then
    ((count <= 140)) || { echo "$out" >&2; fails=1; }
  elif ((count > 100)) || [[ "$flushes" != 5 ]]; then  # the sixth follows the last rename
    echo "$out" >&2
    fails=1
  fi
  if [[ "$round" == "the same again" ]] && ((count < last || count > last + 1)); then
    echo "the count changed: $last, then $count" >&2
    fails=1
  fi
  last=$count
done
# The sixth flush: the save's folder, after the rename.
strace -qq -e trace=fsync -o "$work/flushes" "$driver" write "$work/alone/KAV01.SAV"
[[ $(grep -c '^fsync(' "$work/flushes") == 6 ]] || { cat "$work/flushes" >&2; fails=1; }
# Write's own work does not grow with the folder: the whole run, once the
# backup and a history of one version exist, beside no other file and
# beside 10,000 (two folders of one depth, each save with a history of its
# own, so that only the save's folder differs).
whole_run() {
  export XDG_DATA_HOME=$1.data
  rm -rf "$XDG_DATA_HOME"
  "$driver" write "$1/KAV01.SAV"
  strace -qq -o "$work/run" "$driver" write "$1/KAV01.SAV"
  echo "$(wc -l <"$work/run") $(grep -c '^getdents64(' "$work/run" || true)"
}
mkdir "$work/crowded"
cp "$work/alone/KAV01.SAV" "$work/crowded/KAV01.SAV"
(cd "$work/crowded" && seq -f 'KAV%05g.TXT' 10000 | xargs touch)
"$driver" write "$work/crowded/KAV01.SAV"
read -r alone alone_reads < <(whole_run "$work/alone")
read -r crowded crowded_reads < <(whole_run "$work/crowded")
echo "the whole run: $alone calls beside no other file, $crowded beside 10,000 (folder reads: $alone_reads, $crowded_reads)"
if [[ "$alone" != "$crowded" || "$crowded_reads" != "$alone_reads" ]]; then
  echo "Write's calls grow with the folder" >&2
  fails=1
fi
exit "$fails"
