#!/usr/bin/env bash
# The open dialog's press-to-paint (from the Open button's press to the end
# of the dialog's first paint with its listing) as a ratio to a plain
# QFileDialog opened the same way (bench/bench_dialog_paint.cpp), in a home
# with 0, 100 and 20,000 Steam prefixes: the instructions of that span in
# the editor's process counted by callgrind (they repeat), the medians of
# paired wall-clock runs (the two alternating, each a process of its own)
# and the minor page faults of the span. Target: at most 1.2 at any number.
# Usage: bench/dialog_paint.sh [BUILD_DIR]   (default: build; RUNS=15)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
bin=$build/bench/bench_dialog_paint
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 2; }
runs=${RUNS:-15}
source "$here/support/prefixes.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The folder listed: where a new player starts, the current folder, with
# the sample save in it.
mkdir -p "$tmp/start"
cp "$here/../resources/sample/KAV01.SAV" "$tmp/start/KAV01.SAV"
cp "$here/../resources/sample/KAV01.SAV" "$tmp/start/KAV02.SAV"

# in HOME CMD...: CMD run in the listed folder with HOME its home.
in_home() {
  local home=$1
  shift
  (cd "$tmp/start" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=offscreen "$@" 2>/dev/null)
}
mkdir -m 700 "$tmp/run"

for count in 0 100 20000; do
  home=$tmp/home-$count
  make_prefixes "$home" "$count"
  : >"$tmp/ours" && : >"$tmp/plain"
  for ((i = 0; i < runs; i++)); do
    in_home "$home" "$bin" ours >>"$tmp/ours"
    in_home "$home" "$bin" plain >>"$tmp/plain"
  done
  counted() {
    rm -f "$tmp"/cg.*
    in_home "$home" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$tmp/cg.out" "$bin" "$1" >/dev/null
    awk '/^totals:/ {n += $2} END {print n}' "$tmp/cg.out"
  }
  ours_ir=$(counted ours)
  plain_ir=$(counted plain)
  /usr/bin/python3 - "$count" "$tmp/ours" "$tmp/plain" "$ours_ir" "$plain_ir" <<'PY'
import statistics, sys
count, ours_file, plain_file = sys.argv[1:4]
ours_ir, plain_ir = int(sys.argv[4]), int(sys.argv[5])
def read(path):
    rows = [tuple(map(int, line.split())) for line in open(path) if line.strip()]
    return statistics.median(r[0] for r in rows) / 1e6, statistics.median(r[1] for r in rows)
ours_ms, ours_pf = read(ours_file)
plain_ms, plain_pf = read(plain_file)
print(f"press-to-paint, {int(count):,} prefixes: instructions {ours_ir / 1e6:.1f} M / plain {plain_ir / 1e6:.1f} M "
      f"= {ours_ir / plain_ir:.3f}; median {ours_ms:.1f} ms / {plain_ms:.1f} ms = {ours_ms / plain_ms:.3f}; "
      f"minor faults {ours_pf:.0f} / {plain_pf:.0f} = {ours_pf / plain_pf:.3f} (target <= 1.2)")
PY
done
