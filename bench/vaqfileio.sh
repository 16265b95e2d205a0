#!/usr/bin/env bash
# Load + Save of the file image against cp of the same file, as whole processes
# (hyperfine, median ratio), and the peak memory of the 64 MiB case against the
# same program loading an empty file. Save flushes the file to disk and cp does
# not, so a flushed copy (dd conv=fsync) is measured beside it.
set -euo pipefail
build=${1:-build}
exe=$build/bench/bench_vaqfileio_copy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 1359 /dev/urandom >"$work/small.SAV"
head -c $((64 << 20)) /dev/urandom >"$work/big.SAV"
: >"$work/empty.SAV"

median() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }
ratio() { /usr/bin/python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$@"; }

for size in small big; do
  hyperfine -N --warmup 3 --runs 30 --export-json "$work/$size.json" \
    "cp $work/$size.SAV $work/cp.out" \
    "$exe $work/$size.SAV $work/dump.out" \
    "dd status=none conv=fsync bs=1M if=$work/$size.SAV of=$work/dd.out" >/dev/null 2>&1
  cp_t=$(median "$work/$size.json" 0)
  dump_t=$(median "$work/$size.json" 1)
  dd_t=$(median "$work/$size.json" 2)
  printf '%-6s Load+Save / cp: median %.2f ms / %.2f ms = %s (target <= 1.5); / dd conv=fsync %.2f ms = %s\n' \
    "$size" "$(ratio "$dump_t" 0.001)" "$(ratio "$cp_t" 0.001)" "$(ratio "$dump_t" "$cp_t")" \
    "$(ratio "$dd_t" 0.001)" "$(ratio "$dump_t" "$dd_t")"
done

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
empty_kb=$(peak "$exe" "$work/empty.SAV" "$work/dump.out")
big_kb=$(peak "$exe" "$work/big.SAV" "$work/dump.out")
file_kb=$(( (64 << 20) / 1024 ))
printf 'peak RSS: empty %d KiB, 64 MiB file %d KiB; above empty %d KiB = file + %d KiB (target <= file + 16384 KiB)\n' \
  "$empty_kb" "$big_kb" $((big_kb - empty_kb)) $((big_kb - empty_kb - file_kb))
