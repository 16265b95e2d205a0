#!/usr/bin/env bash
# The open dialog's cost with 20,000 Steam prefixes (compatdata entries) as a
# ratio to a plain opening (a home without prefixes), in instructions counted
# by callgrind (the dialog's own process and the look-up helpers it starts,
# kavro-lookup), which repeat exactly on a busy machine. Target: at most 1.25.
# Usage: bench/open_dialog.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
bin=$build/bench/bench_open_dialog
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/plain" "$tmp/many/.steam/steam/steamapps/compatdata" "$tmp/start"
(cd "$tmp/many/.steam/steam/steamapps/compatdata" && seq 100000 119999 | xargs mkdir)
# A few of them real prefixes.
for id in 100000 100001 100002; do mkdir -p "$tmp/many/.steam/steam/steamapps/compatdata/$id/pfx/drive_c"; done

# count HOME: the instructions of one opening, all processes together (the
# helpers are started by exec: each is counted from its start), each file's
# "totals" added.
count() {
  rm -f "$tmp"/cg.*
  (cd "$tmp/start" && HOME=$1 XDG_CONFIG_HOME=$1/.config QT_QPA_PLATFORM=offscreen \
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$tmp/cg.%p" "$bin" >/dev/null 2>&1)
  cat "$tmp"/cg.* | awk '/^totals:/ {n += $2} END {print n}'
}
plain=$(count "$tmp/plain")
many=$(count "$tmp/many")
/usr/bin/python3 - "$plain" "$many" <<'PY'
import sys
plain, many = map(int, sys.argv[1:])
print(f"open dialog: 20,000 compatdata entries {many / 1e6:.1f} M instructions / plain {plain / 1e6:.1f} M "
      f"= ratio {many / plain:.3f} (target <= 1.25)")
PY
