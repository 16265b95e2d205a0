#!/usr/bin/env bash
# Makes the README's pictures of the real program, each cropped to the window
# with its frame and title bar (window icon included):
#   docs/editor-empty.png    X11 (Xvfb, openbox), before a file is opened
#   docs/open-dialog.png     X11, the open dialog in ~/KAVRO
#   docs/editor-loaded.png   X11, a save opened through the file dialog
#   docs/open-dialog-prefixes.png  X11, the open dialog again, its side panel
#                            listing three Wine prefixes by name (a Steam
#                            game's, a Lutris one, ~/.wine)
#   docs/editor-scale2.png   X11 at QT_SCALE_FACTOR=2, the save named on the
#                            command line
#   docs/editor-wayland.png  Wayland (headless Weston), the save named on the
#                            command line
#   docs/exit-wayland.png    Wayland, the exit question over it, in the
#                            program's own frame
# The save is the project's sample, copied to ~/KAVRO/KAV01.SAV in the
# temporary home of the run, as a player would have it. Builds nothing: takes
# the program as $1, else build/bin/kavro.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/waylandenv.sh"
x11_enter "$@"

wayland=
if [[ "${1:-}" == --wayland ]]; then
  wayland=1
  shift
fi
exe=$(realpath "${1:-$root/build/bin/kavro}")
[[ -x "$exe" ]] || { echo "no program at $exe (build first)" >&2; exit 1; }

# The sample where a player keeps saves.
put_save() {
  mkdir -p "$HOME/KAVRO"
  cp "$root/resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
  SAVE=$HOME/KAVRO/KAV01.SAV
}

# Waits until the program pid ($1) shows heroine 0 of the sample.
wait_loaded() {
  x11_atspi "$1" <<'PY'
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "heroine 0 shown")
PY
}

if [[ -n "$wayland" ]]; then
  WL_DEBUG=1 wl_start
  put_save
  # The picture is what changed on the output when the window came: the
  # part below the shell's panel (its clock changes too) that differs from
  # the desktop before.
  # Two equal pictures of the output in a row, the shell's background drawn.
  settled() {
    local out=$1 prev= cur
    for _ in $(seq 100); do
      wl_screenshot "$out"
      cur=$(convert "$out" -crop +0+40 +repage rgb:- | md5sum)
      [[ "$cur" == "$prev" && "$(convert "$out" -format '%[fx:mean > 0.05]' info:)" == 1 ]] && return 0
      prev=$cur
      sleep 0.1
    done
    echo "the output did not settle" >&2
    return 1
  }
  settled "$X11_TMP/before.png"
  x11_spawn pid "$exe" "$SAVE"
  wait_loaded "$pid"
  settled "$X11_TMP/after.png"
  # Prints "width height left top" of what differs between pictures $1 and $2.
  changed() {
    local box
    box=$(convert "$1" "$2" -compose difference -composite \
      -crop +0+40 +repage -threshold 0 -format '%@' info:)
    [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no window found ($box)" >&2; exit 1; }
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} $((BASH_REMATCH[4] + 40))"
  }
  read -r w h x y <<<"$(changed "$X11_TMP/before.png" "$X11_TMP/after.png")"
  convert "$X11_TMP/after.png" -crop "${w}x${h}+$x+$y" +repage "$root/docs/editor-wayland.png"
  # The exit question over the editor. Its frame's border has the editor's
  # colour where it lies on the editor, so the picture is the box's own size
  # (from the accessibility bus) around what changed.
  size=$(x11_atspi "$pid" <<'PY'
press(find(app, "push button", "終了"))
e = find(app, "alert", "終了").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
print(e.width, e.height)
PY
  )
  settled "$X11_TMP/question.png"
  read -r qw qh <<<"$size"
  read -r w h x y <<<"$(changed "$X11_TMP/after.png" "$X11_TMP/question.png")"
  convert "$X11_TMP/question.png" -crop "${qw}x${qh}+$((x - (qw - w) / 2))+$((y - (qh - h) / 2))" \
    +repage "$root/docs/exit-wayland.png"
  echo "docs/editor-wayland.png docs/exit-wayland.png written"
  exit 0
fi

x11_start
put_save

# The frame window openbox put around ours.
frame_of() { xwininfo -tree -id "$1" | awk '/Parent window id:/ {print $4}'; }
shoot() { x11_shoot "$2" "$(frame_of "$1")"; }

# Started in ~/KAVRO, where the open dialog then starts.
cd "$HOME/KAVRO"
x11_spawn pid "$exe"
cd - >/dev/null
wid=$(x11_wait_window "$pid" カヴロ)
# openbox shows the window icon the program sets (in its title bar).
xprop -id "$wid" _NET_WM_ICON | grep -q '= ' || { echo "the window has no icon" >&2; exit 1; }
x11_atspi "$pid" <<<'find(app, "push button", "ファイル読み込み")'
# Keep the mouse off the buttons (no hover highlight in the picture).
xdotool mousemove 1000 750
shoot "$wid" "$root/docs/editor-empty.png"
# The open dialog in ~/KAVRO as a new player first sees it (no prefixes, no
# folder remembered), its list filled, then closed again.
touch -d '2026-12-20 06:13:54' "$SAVE"
x11_atspi "$pid" <<'PY'
press(find(app, "push button", "ファイル読み込み"))
wait_for(lambda: active_window_of(pid, "カヴロ"), "the open dialog to be active")
dialog = find(app, "dialog")
find(dialog, "table cell", "KAVRO のセーブデータ")
PY
dialog_wid=$(x11_find_window "$pid" 開く)
xdotool mousemove 1000 750
shoot "$dialog_wid" "$root/docs/open-dialog.png"
x11_atspi "$pid" <<'PY'
press(find(find(app, "dialog"), "push button", "キャンセル"))
wait_for(lambda: active_window_of(pid) and not active_window_of(pid, "カヴロ"), "the main window active again")
PY
# Opening only reads the file.
x11_atspi "$pid" "$SAVE" <<<'open_through_dialog(app, pid, sys.argv[2])'
wait_loaded "$pid"
xdotool mousemove 1000 750
shoot "$wid" "$root/docs/editor-loaded.png"
# Now prefixes where a player has them: a Steam game (with its manifest), a
# Lutris game, a plain Wine prefix.
steamapps=$HOME/.steam/steam/steamapps
mkdir -p "$steamapps/compatdata/1234/pfx/drive_c" "$HOME/Games/kavro/drive_c" "$HOME/.wine/drive_c"
printf '"AppState"\n{\n\t"appid"\t\t"1234"\n\t"name"\t\t"KAVRO"\n}\n' >"$steamapps/appmanifest_1234.acf"
# The dialog again (in ~/KAVRO now), once its side panel names the prefixes.
x11_atspi "$pid" <<'PY'
press(find(app, "push button", "ファイル読み込み"))
wait_for(lambda: active_window_of(pid, "カヴロ"), "the open dialog to be active")
dialog = find(app, "dialog")
for name in ("KAVRO（Steam）", "kavro（Lutris）", "~/.wine（Wine）"):
    wait_for(lambda: find_now(dialog, "list item", name), "the side panel to list " + name)
PY
dialog=$(xdotool getactivewindow)
xdotool mousemove 1000 750
shoot "$dialog" "$root/docs/open-dialog-prefixes.png"
xdotool key --window "$dialog" Escape
x11_close "$wid" "$pid"

# Twice the size, placed afresh (the first run's place is for scale 1).
rm -rf "$XDG_CONFIG_HOME/kavro"
QT_SCALE_FACTOR=2 x11_spawn pid "$exe" "$SAVE"
wid=$(x11_wait_window "$pid" カヴロ)
wait_loaded "$pid"
xdotool mousemove 1020 765
shoot "$wid" "$root/docs/editor-scale2.png"
x11_close "$wid" "$pid"
echo "docs/editor-empty.png docs/open-dialog.png docs/editor-loaded.png docs/open-dialog-prefixes.png docs/editor-scale2.png written"

# The Wayland picture, on a desktop of its own.
bash "$0" --wayland "$exe"
