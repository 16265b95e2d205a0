#!/usr/bin/env bash
# The open dialog of the real program under Xvfb + openbox, in a home with
# saves in ~/KAVRO and two Wine prefixes: the first run starts in the
# current folder; a save opened there makes the next run's dialog start in
# ~/KAVRO (a bare name opens it), kept in a file of the dialog's own, not in
# the placement store; the side panel lists each prefix's drive_c under a
# name of its own (a Steam game's from its manifest, a Wine prefix's path).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$(realpath "$1")
x11_start
mkdir -p "$HOME/KAVRO" "$HOME/.wine/drive_c" "$HOME/.steam/steam/steamapps/compatdata/1234/pfx/drive_c" \
  "$HOME/.steam/steam/steamapps/compatdata/99/pfx/drive_c" "$HOME/elsewhere"
printf '"AppState"\n{\n\t"appid"\t\t"1234"\n\t"name"\t\t"KAVRO"\n}\n' \
  >"$HOME/.steam/steam/steamapps/appmanifest_1234.acf"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
memory=$XDG_CONFIG_HOME/kavro/OpenDialog.dir
reg=$XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the editor from ~/elsewhere, opens the file typed ($1) through its
# dialog after checking where it started ($2: its folder, shown in the
# dialog's folder box) and its side panel, then ends it.
run() {
  local pid win rc
  cd "$HOME/elsewhere"
  x11_spawn pid "$exe"
  cd - >/dev/null
  win=$(x11_wait_window "$pid" カヴロ) || fail "no window"
  x11_atspi "$pid" "$1" "$2" <<'PY' || fail "the dialog script failed"
typed, start = sys.argv[2], sys.argv[3]
press(find(app, "push button", "ファイル読み込み"))
wait_for(lambda: active_window_of(pid, "カヴロ"), "the open dialog to be active")
dialog = find(app, "dialog")


def everything(root):
    """(role, name) of every object under root that can be read now."""
    out, todo = [], [root]
    while todo:
        acc = todo.pop()
        try:
            out.append((acc.getRoleName(), acc.name or ""))
            todo.extend(c for c in acc if c is not None)
        except Exception:
            pass
    return out


# The folder the dialog shows: its "look in" box reads the path.
wait_for(lambda: ("combo box", start) in everything(dialog) or
         any(r == "list item" and n == start for r, n in everything(dialog)),
         "the dialog to start in %s (shows %r)" % (start, [n for r, n in everything(dialog) if n.startswith("/")]))
# The side panel: each prefix by its name (the one without a manifest by its
# id), as a list item on the bus.
for name in ("KAVRO（Steam）", "99（Steam）", "~/.wine（Wine）"):
    wait_for(lambda: ("list item", name) in everything(dialog),
             "the side panel to list %s (%r)" % (name, sorted(set(n for _, n in everything(dialog)))))
wait_for(lambda: focused_text(dialog), "the file name field to have the focus")
xdo("type", "--delay", "2", typed)
wait_for(lambda: text(focused_text(dialog)) == typed, "the typed file name")
xdo("key", "Return")
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "the save opened")
print("started in %s, opened %s" % (start, typed))
PY
  x11_close "$win" "$pid" || fail "the program did not end"
  x11_wait_gone "$pid" rc
  ((rc == 0)) || fail "the program ended with status $rc"
}

run "$HOME/KAVRO/KAV01.SAV" "$HOME/elsewhere"
[[ "$(cat "$memory")" == "$HOME/KAVRO" ]] || fail "the memory holds '$(cat "$memory")'"
grep -qF "$HOME/KAVRO" "$reg" 2>/dev/null && fail "the folder went into the placement store"
run KAV01.SAV "$HOME/KAVRO"
echo "ok: the dialog starts in the folder opened last and lists the prefixes"
