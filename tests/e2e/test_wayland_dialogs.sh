#!/usr/bin/env bash
# The About box and the message boxes on Wayland (a headless Weston, which
# leaves the frames to the programs): each has the program's own frame, whose
# only button is the close button, instead of Qt's, which offers minimize and
# maximize too. The message boxes are the program's (the exit question) and
# those Qt's own dialogs show (the open dialog's "not found", for a save
# removed while the dialog names it). Seen from outside:
#   - the window the compositor is given (xdg_surface.set_window_geometry in
#     the program's Wayland log) is the dialog's own widget, frame included:
#     Qt's frame would add its margins around it. The editor window keeps
#     Qt's frame, which shows the check sees one;
#   - the About box is its client area (344 x 302) plus the frame (6 x 33);
#   - each dialog and box is made with the editor (or, for the open dialog's
#     box, the open dialog) as its parent;
#   - the dialogs' only push buttons are their own and "閉じる", which closes
#     the About box and the "not found" box, and answers the exit question as
#     Escape does (No).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/waylandenv.sh"
x11_enter "$@"
exe=$1
wl_start
fail() { echo "FAIL: $*" >&2; exit 1; }

WAYLAND_DEBUG=client x11_spawn pid "$exe"
log=$(cat "$X11_TMP/log.$pid")
sizes=$X11_TMP/sizes
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV09.SAV"
x11_atspi "$pid" "$sizes" "$HOME/KAVRO/KAV09.SAV" <<'PY'
import os


def size(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return "%d %d" % (e.width, e.height)


def only_buttons(window, names, what):
    found = sorted(b.name for b in pyatspi.findAllDescendants(
        window, lambda a: a is not None and a.getRoleName() == "push button" and showing(a)))
    if found != sorted(names):
        fail("%s has the buttons %r, not %r" % (what, found, sorted(names)))


out = open(sys.argv[2], "w")
main = wait_for(lambda: next((w for w in app if w is not None and w.name == "カヴロ"), None), "the editor window")
find(app, "push button", "終了")
print("カヴロ", size(main), file=out)

press(find(app, "push button", "Ａｂｏｕｔ．．．"))
about = wait_for(lambda: pyatspi.findDescendant(
    app, lambda a: a is not None and a.name == "About..." and showing(a)), "the About box")
if size(about) != "350 335":
    fail("the About box is %s, not its client 344 x 302 and the frame" % size(about))
print("About...", size(about), file=out)
only_buttons(about, ["OK", "閉じる"], "the About box")
press(find(about, "push button", "閉じる"))
wait_for(lambda: not showing(about), "the About box to close")

# The open dialog's own message box: the save named is gone when Open is
# pressed.
press(find(app, "push button", "ファイル読み込み"))
dialog = find(app, "dialog", "開く")
find(dialog, "text", "ファイル名(N):").queryEditableText().setTextContents(sys.argv[3])
ok = find(dialog, "push button", "開く(O)")
wait_for(lambda: ok.getState().contains(pyatspi.STATE_ENABLED), "開く(O) to be enabled")
os.remove(sys.argv[3])
press(ok)
gone = find(app, "alert", "開く")
find(gone, "label", os.path.basename(sys.argv[3]) + "\nファイルが見つかりません。\n正しいファイル名が入力されているかを確認してください。")
print("開く", size(gone), file=out)
only_buttons(gone, ["OK", "閉じる"], "the open dialog's message")
press(find(gone, "push button", "閉じる"))
wait_for(lambda: not showing(gone), "the open dialog's message to close")
press(find(dialog, "push button", "キャンセル"))
wait_for(lambda: not showing(dialog), "the open dialog to close")

press(find(app, "push button", "終了"))
alert = find(app, "alert", "終了")
print("終了", size(alert), file=out)
only_buttons(alert, ["はい(Y)", "いいえ(N)", "閉じる"], "the exit question")
press(find(alert, "push button", "閉じる"))
wait_for(lambda: not showing(alert), "the exit question to close")
# Answered No: the editor is still there and asks again.
press(find(app, "push button", "終了"))
alert = find(app, "alert", "終了")
press(find(alert, "push button", "はい(Y)"))
out.close()
PY
x11_wait_gone "$pid" rc || fail "the program did not end"
[[ "$rc" == 0 ]] || fail "the program ended with status $rc"

# The size each toplevel was given last, by title (several windows may have
# one title: the open dialog and its message): the set_window_geometry after
# its set_title, on the same xdg_surface.
/usr/bin/python3 - "$log" "$sizes" <<'PY' || fail "a window's frame is not what it should be"
import collections, re, sys
log, sizes = sys.argv[1:3]
toplevel_of = {}   # xdg_toplevel id -> xdg_surface id
title_of = {}      # xdg_surface id -> title
last = {}          # (xdg_surface id, title) -> last "w h"
for line in open(log, encoding="utf-8", errors="replace"):
    if m := re.search(r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line):
        toplevel_of[m[2]] = m[1]
    elif m := re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line):
        title_of[toplevel_of.get(m[1])] = m[2]
    elif m := re.search(r"-> xdg_surface@(\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)", line):
        if m[1] in title_of:
            last[(m[1], title_of[m[1]])] = "%s %s" % (m[2], m[3])
# Every other toplevel is the editor's dialog, or a dialog's own box: its
# parent is set (xdg_toplevel.set_parent, which Qt sends as it makes the
# toplevel, before its first picture) and its parents lead to the editor.
# That is what the program tells the compositor; where the box goes is the
# compositor's choice (Weston's desktop shell puts every toplevel at a
# random place, with a parent or without).
# (Wayland reuses the ids of destroyed objects: read in order.)
records, live = [], {}   # each toplevel made: [title, parent record]; by live id
for line in open(log, encoding="utf-8", errors="replace"):
    if m := re.search(r"-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line):
        live[m[1]] = [None, None]
        records.append(live[m[1]])
    elif m := re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line):
        if m[1] in live:
            live[m[1]][0] = m[2]
    elif m := re.search(r"-> xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\)", line):
        if m[1] in live and live[m[1]][1] is None:
            live[m[1]][1] = live.get(m[2])
for r in records:
    if r[0] == "カヴロ":
        continue
    chain, at = [], r
    while at is not None and at[0] != "カヴロ" and len(chain) < 5:
        chain.append(at[0])
        at = at[1]
    print("%s: over %s" % (r[0], " over ".join(chain[1:] + ["カヴロ" if at else "nothing"])))
    if at is None:
        print("FAIL: %s is shown without the editor as its parent" % r[0])
        sys.exit(1)
given = collections.defaultdict(list)
for (_, title), wh in last.items():
    given[title].append(wh)
ok = True
for line in open(sizes, encoding="utf-8"):
    title, w, h = line.rsplit(" ", 2)
    w, h = int(w), int(h)
    # Qt's frame: 3 at the sides and the bottom, 30 above.
    want = "%d %d" % ((w + 6, h + 33) if title == "カヴロ" else (w, h))
    print("%s: widget %d %d, windows %s" % (title, w, h, given.get(title)))
    ok &= want in given.get(title, [])
sys.exit(0 if ok else 1)
PY
echo "ok: the About box and the message boxes (the program's and Qt's) on Wayland have the program's frame, with a close button only"
