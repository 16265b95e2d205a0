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
source "$here/support/prefixes.sh"
mkdir -p "$tmp/start"
make_prefixes "$tmp/plain" 0
make_prefixes "$tmp/many" 20000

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
