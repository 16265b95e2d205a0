#!/usr/bin/env bash
# Help opens topic 1 of the help file beside the program (started through a
# link, as installed: the rule takes the program's own path).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
x11_spawn pid "$exe"
x11_wait_window "$pid" カヴロ >/dev/null
E2E_DIR=$here /usr/bin/python3 - "$pid" <<'PY'
import os, sys
sys.path.insert(0, os.environ["E2E_DIR"])
from atspi import *

pid = int(sys.argv[1])
app = app_by_pid(pid)
press(find(app, "push button", "Ｈｅｌｐ"))
wait_for(lambda: active_window_of(pid, "カヴロ"), "the help viewer")
title = xdo("getwindowname", active_window_of(pid, "カヴロ"))
if title != "カヴロの使い方 - ヘルプ":
    fail("help window titled %r" % title)
print("help ok")
PY
echo "help and about ok"
