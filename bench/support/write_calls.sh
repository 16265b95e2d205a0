#!/usr/bin/env bash
# The system calls of one Write as the editor makes it (the backup, then the
# save replaced), counted under strace: from the backup's open of the save to
# the rename that puts the new save in place. bench_write opens the save once
# before, to load it; that open and what follows it up to Write's are not
# counted. Prints the count; with --list, also the calls, one a line.
# Usage: bench/support/write_calls.sh BENCH_WRITE SAVE [--list]
# SAVE must exist (a save of at least 1359 bytes); its backup is made or
# replaced.
set -euo pipefail
driver=$1 save=$(realpath "$2") list=${3:-}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
strace -qq -o "$log" "$driver" write "$save"
/usr/bin/python3 - "$log" "$save" "$list" <<'PY'
import sys
log, save, listing = sys.argv[1:4]
quoted = '"%s"' % save
lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
opens = [i for i, l in enumerate(lines) if l.startswith(("open(", "openat(")) and quoted in l]
renames = [i for i, l in enumerate(lines) if l.startswith(("rename(", "renameat(", "renameat2("))
           and l.split(") =")[0].rstrip().endswith(quoted)]
if len(opens) < 2 or not renames:
    sys.exit("no Write in the trace: %d opens of the save, %d renames onto it" % (len(opens), len(renames)))
first, last = opens[1], renames[-1]
if listing:
    for l in lines[first:last + 1]:
        print("  " + l)
print(last - first + 1)
PY
