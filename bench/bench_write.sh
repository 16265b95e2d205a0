#!/usr/bin/env bash
# Times Write and Save against dd with conv=fsync, as median ratios:
#   write: backup + save of a 1,359-byte save   vs  two dd copies of it
#   save:  save of a 64 MiB image               vs  one dd copy of it
# Both sides include reading the file (the driver loads the image, dd reads
# its input); a third line takes the driver's load-only time off, leaving
# Save's own share.
# Usage: bench/bench_write.sh [BUILD_DIR]   (default: build)
# Files go to a fresh directory under ${BENCH_TMPDIR:-/tmp}; put it on the
# disk you care about (tmpfs makes every flush free).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_write
[ -x "$bin" ] || { echo "no $bin: build with BUILD_TESTING and Google Benchmark installed" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 2; }

work=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/bench_write.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c 1359 /dev/urandom >"$work/KAV01.SAV"
head -c $((64 << 20)) /dev/urandom >"$work/BIG.SAV"
dd="dd status=none conv=fsync"

hyperfine --shell=sh --warmup 5 --runs "${WRITE_RUNS:-60}" --export-json "$work/write.json" \
  -n write "$bin write $work/KAV01.SAV" \
  -n dd-twice "$dd if=$work/KAV01.SAV of=$work/dd1.BAK; $dd if=$work/KAV01.SAV of=$work/dd2.SAV"

hyperfine --shell=sh --warmup 2 --runs "${SAVE_RUNS:-12}" --export-json "$work/save.json" \
  -n save-64MiB "$bin save $work/BIG.SAV" \
  -n dd-64MiB "$dd bs=1M if=$work/BIG.SAV of=$work/dd.SAV" \
  -n load-64MiB "$bin load $work/BIG.SAV"

/usr/bin/python3 - "$work/write.json" "$work/save.json" <<'PY'
import json, sys
for path, label in zip(sys.argv[1:], ["write 1,359 B (backup + save) / 2 x dd", "save 64 MiB / dd"]):
    r = json.load(open(path))["results"]
    ours, theirs = r[0]["median"], r[1]["median"]
    print(f"{label}: {ours * 1e3:.2f} ms / {theirs * 1e3:.2f} ms = ratio {ours / theirs:.2f}")
    if len(r) > 2:
        load = r[2]["median"]
        print(f"  Save alone (save - load) / dd: {(ours - load) * 1e3:.2f} ms / {theirs * 1e3:.2f} ms"
              f" = ratio {(ours - load) / theirs:.2f}")
PY
