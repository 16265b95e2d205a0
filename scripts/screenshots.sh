#!/usr/bin/env bash
# Makes docs/editor-empty.png and docs/editor-loaded.png (tab 0 with the
# sample save) of the real program under Xvfb with openbox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/x11env.sh"
x11_enter "$@"
exe=${1:-$root/build/bin/kavro}
x11_start
kavro_start "$exe"
wid=$(x11_wait_window カヴロ)
sleep 0.5
import -window "$wid" -frame "$root/docs/editor-empty.png"
xdotool mousemove --window "$wid" 328 28 click 1
for _ in $(seq 200); do xdotool search --onlyvisible --name "開く|Open" >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.3
xdotool type --delay 1 "$root/resources/sample/KAV01.SAV"
xdotool key Return
sleep 0.8
import -window "$wid" -frame "$root/docs/editor-loaded.png"
echo "docs/editor-empty.png docs/editor-loaded.png written"
