#!/usr/bin/env bash
# The heap over Open/Write cycles of a save: the editor (bench_memory.cpp:
# its real open dialog and message boxes, each answered after
# MEMORY_WAIT_MS, default 150, once the dialog has listed and painted its
# folder) against a plain Qt window doing the same Qt operations, both
# under Xvfb with openbox and the accessibility bridge on (as for a screen
# reader's user; it is where the growth was). Reports the heap in use after
# 100 and after MEMORY_CYCLES (default 1000) cycles, the growth per cycle of
# each, and the editor's own (the editor's less the plain window's).
# With MEMORY_HEAPTRACK=1 it also runs the editor under heaptrack for 100
# and 300 cycles and says whose allocations grew between them (by the
# library that called the allocator; "ours" for the program's own code),
# with the biggest sites. Not a pass/fail test.
# Usage: bench/memory.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
source "$here/../tests/e2e/x11env.sh"
x11_enter "$@"
bin=$build/bench/bench_memory
[[ -x "$bin" ]] || { echo "no $bin: build first" >&2; exit 2; }
cycles=${MEMORY_CYCLES:-1000}
export BENCH_MEMORY_WAIT_MS=${MEMORY_WAIT_MS:-150}
x11_start
save=$X11_TMP/KAV01.SAV
cp "$here/../resources/sample/KAV01.SAV" "$save"
cd "$X11_TMP"

heap() {  # heap() MODE: "HEAP_AT_100 HEAP_AT_END" of one run
  "$bin" "$1" "$save" "$cycles" 100 2>/dev/null | awk '/^cycle/ {printf "%s ", $4} END {print ""}'
}
read -r e100 eend <<<"$(heap editor)"
read -r p100 pend <<<"$(heap plain)"
/usr/bin/python3 - "$cycles" "$e100" "$eend" "$p100" "$pend" <<'PY'
import sys
n, e100, eend, p100, pend = (int(x) for x in sys.argv[1:])
de, dp = (eend - e100) / (n - 100), (pend - p100) / (n - 100)
print(f"heap in use after 100 / {n} cycles: editor {e100 / 1024:.0f} / {eend / 1024:.0f} KiB, "
      f"plain Qt {p100 / 1024:.0f} / {pend / 1024:.0f} KiB")
print(f"growth per cycle from 100 to {n}: editor {de:.0f} B, plain Qt {dp:.0f} B; "
      f"the editor's own {de - dp:.0f} B (ratio editor/plain {de / dp if dp else float('nan'):.2f})")
PY

[[ "${MEMORY_HEAPTRACK:-}" == 1 ]] || exit 0
command -v heaptrack >/dev/null || { echo "heaptrack is not installed" >&2; exit 2; }
for n in 100 300; do
  heaptrack -o "$X11_TMP/heaptrack.$n" "$bin" editor "$save" "$n" >/dev/null 2>&1
done
# Under heaptrack the open dialog's look-up child (forked, not exec'd) can
# stop for good in heaptrack's own lock, which another thread held at the
# fork: those of this run are ended, by their ids. (So the dialog waits its
# first 150 ms for its places there: the figures above are the faithful ones.)
for p in $(pgrep -f "^$bin editor $save " || true); do kill -9 "$p" 2>/dev/null || true; done
heaptrack_print -f "$X11_TMP/heaptrack.300.zst" -d "$X11_TMP/heaptrack.100.zst" -l 1 -p 0 -a 0 -T 0 -n 400 -s 400 \
  >"$X11_TMP/diff.txt" 2>/dev/null
/usr/bin/python3 - "$X11_TMP/diff.txt" "$(realpath "$here/..")" <<'PY'
import collections, re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
root = sys.argv[2]
ours = re.compile(r"^\s+at " + re.escape(root) + r"/(app|platform|components|settings)/")
def size(s):
    m = re.match(r"(-?[\d.]+)([KMG]?)B?$", s)
    return float(m.group(1)) * {"": 1, "K": 1e3, "M": 1e6, "G": 1e9}[m.group(2)] if m else 0.0
# The merged sites are unindented; each backtrace under one is indented.
entries, current = [], None
for line in text:
    m = re.match(r"^( *)(-?[\d.]+[KMG]?B?) leaked over \d+ calls from", line)
    if m:
        current = None
        if m.group(1):
            current = {"bytes": size(m.group(2)), "frames": []}
            entries.append(current)
        continue
    if current is not None and line.strip():
        current["frames"].append(line)
def owner(e):
    for f in e["frames"]:
        m = re.match(r"^\s+in (\S+)", f)
        if m:
            lib = m.group(1).rsplit("/", 1)[-1]
            return "ours" if "bench_memory" in lib else re.sub(r"\.so.*", "", lib)
    return "?"
def first_ours(e):
    frames = e["frames"]
    for i, f in enumerate(frames):
        if ours.match(f):
            return frames[i - 1].strip() + " (" + f.strip()[3:].replace(root + "/", "") + ")"
    return "-"
by = collections.Counter()
for e in entries:
    by[owner(e)] += e["bytes"]
total = sum(by.values())
print("heaptrack, 100 to 300 cycles, growth per cycle by the library that allocated:")
for k, v in by.most_common(8):
    print(f"  {k:20s} {v / 200:8.0f} B")
print(f"  {'all':20s} {total / 200:8.0f} B")
print("the biggest sites (per cycle; the program's first frame in the backtrace):")
for e in sorted(entries, key=lambda e: -e["bytes"])[:8]:
    print(f"  {e['bytes'] / 200:7.0f} B  {owner(e):14s} {e['frames'][0].strip()[:60]}  <- {first_ours(e)[:90]}")
PY
