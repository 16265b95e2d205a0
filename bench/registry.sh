#!/usr/bin/env bash
# The placement store's parse, write and window close at about 1 MiB (60,000
# keys, 15,000 values in one key) against 10 KiB (600 keys, 150 values), as
# ratios of median times measured in the same run; the target for 100 times
# the size is a ratio of at most 120. Then the parse's cost per byte of the
# large store, in counts that repeat exactly: instructions (callgrind, the
# program with the parse less the same program without it; target <= 30)
# and peak heap above the text itself (counted by bench_registry_parse;
# target <= 3). Last, the parses in one run of the editor with the large
# store (its start's restore and its close, the file unchanged between
# them), counted by callgrind: two, one for each.
# Usage: bench/registry.sh [BUILD_DIR]   (default: build)
# Files go under ${BENCH_TMPDIR:-/tmp}; tmpfs makes every flush free.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_registry
[ -x "$bin" ] || { echo "no $bin: build with BUILD_TESTING and Google Benchmark installed" >&2; exit 2; }
parse=$build/bench/bench_registry_parse
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions="${REGISTRY_REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
for name, what in [("BM_Parse", "parse"), ("BM_Format", "write (format)"), ("BM_Close", "close (open + 4 writes)")]:
    small, large = runs[f"{name}/0"], runs[f"{name}/1"]
    size = large["bytes"] / small["bytes"]
    ratio = large["real_time"] / small["real_time"]
    print(f"{what}: {large['bytes'] / 1024:.0f} KiB {large['real_time']:.0f} us / {small['bytes'] / 1024:.1f} KiB "
          f"{small['real_time']:.1f} us = ratio {ratio:.1f} for {size:.0f}x the size (target <= 120)")
PY

instructions() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$parse" 1 "$1" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}
with=$(instructions parse) without=$(instructions text)
read -r _ bytes _ peak _ _ < <("$parse" 1 parse)
/usr/bin/python3 - "$with" "$without" "$bytes" "$peak" <<'PY'
import sys
w, wo, size, peak = map(int, sys.argv[1:])
print(f"parse of {size / 1024:.0f} KiB: {(w - wo) / size:.1f} instructions per byte (target <= 30), "
      f"peak heap {peak / size:.1f} bytes per byte (target <= 3)")
PY

dir=$(mktemp -d)
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" "$parse" 1 run "$dir" >/dev/null 2>&1
# The calls of TRegFile::Parse, from callgrind's own file: each "calls="
# line after a "cfn=" naming it (by its name, or the number given to it at
# its first mention, which may be a "fn=" line as well).
parses=$(/usr/bin/python3 - "$out" <<'PY'
import re, sys
ids, target, total = {}, False, 0
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(3):
            ids[m.group(2)] = m.group(3)
        target = m.group(1) == "c" and ids.get(m.group(2), "").startswith("TRegFile::Parse(")
    elif line.startswith("calls=") and target:
        total += int(line.split("=")[1].split()[0])
        target = False
print(total)
PY
)
rm -rf "$dir" "$out"
echo "parses in one run (start and close, the file unchanged): $parses (expected 2)"
