#!/usr/bin/env bash
# What one Write of a 1,359-byte save costs beside its floor, in the same run:
#   system calls (strace) from the backup's open of the save to the last
#   rename, against the floor of a durable replace, 13 calls per file (open
#   the source, its size, open the folder, the new file, write, flush,
#   name it, rename, flush the folder, and the closes), three times (the
#   backup, the history's version, the save): 39;
#   instructions (callgrind) of the whole run with Write, against the same
#   run that only loads the save (Write's own share is the difference);
#   system calls of the whole run with Write beside 10,000 and 50,000 other
#   files in the save's folder, against the same beside none, and of them
#   the folder reads (getdents64; the history's folders are read, the
#   save's is not).
# The history goes to the run's own folder (XDG_DATA_HOME), never the user's.
# Usage: bench/write_calls.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=${BENCH_WRITE:-$build/bench/bench_write}
[ -x "$bin" ] || { echo "no $bin: build with BUILD_TESTING" >&2; exit 2; }
for tool in strace valgrind; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/bench_write_calls.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
head -c 1359 /dev/urandom >"$work/KAV01.SAV"
"$bin" write "$work/KAV01.SAV"  # the backup exists from now on, as after a first Write

calls=$(bash "$here/support/write_calls.sh" "$bin" "$work/KAV01.SAV")
again=$(bash "$here/support/write_calls.sh" "$bin" "$work/KAV01.SAV")
[[ "$calls" == "$again" ]] || echo "note: the count changed between two runs ($calls, $again)"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" "$1" "$work/KAV01.SAV" >/dev/null 2>&1
  sed -n 's/^summary: *//p' "$work/cg.out"
}
with_write=$(instructions write)
load_only=$(instructions load)

# The whole run of a Write (the backup and a history of one version already
# there, the history the save's own) beside n other files:
# "calls folder-reads".
beside() {
  local folder=$work/beside$1
  mkdir "$folder"
  cp "$work/KAV01.SAV" "$folder/KAV01.SAV"
  (cd "$folder" && seq -f 'KAV%05g.TXT' "$1" | xargs -r touch)
  export XDG_DATA_HOME=$folder.data
  "$bin" write "$folder/KAV01.SAV"
  strace -qq -o "$work/run" "$bin" write "$folder/KAV01.SAV"
  echo "$(wc -l <"$work/run") $(grep -c '^getdents64(' "$work/run" || true)"
  rm -rf "$folder" "$folder.data"
}
none=$(beside 0)
crowded=$(beside 10000)
very=$(beside 50000)

/usr/bin/python3 - "$calls" "$with_write" "$load_only" "$none" "$crowded" "$very" <<'PY'
import sys
calls, write, load = (int(a) for a in sys.argv[1:4])
(none, none_reads), (crowded, crowded_reads), (very, very_reads) = (
    (int(x) for x in a.split()) for a in sys.argv[4:7])
print(f"write system calls / floor: {calls} / 39 = ratio {calls / 39:.2f} (goal <= 100 calls; the backup's and the save's share <= 32, two of them the looks that keep a changed save; the history's grows by one per version it holds)")
print(f"write instructions / load only: {write:,} / {load:,} = ratio {write / load:.3f}"
      f" (Write's own: {write - load:,}, {100 * (write - load) / write:.1f} % of the run)")
print(f"whole run beside 10,000 / 50,000 other files / beside none: {crowded} / {very} / {none} calls"
      f" = ratio {crowded / none:.2f} / {very / none:.2f} (folder reads {crowded_reads} / {very_reads} / {none_reads};"
      " goal: ratio 1.00)")
PY
