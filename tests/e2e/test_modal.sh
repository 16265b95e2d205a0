#!/usr/bin/env bash
# Modal means modal for a screen reader too. While each modal box is up (the
# About box, the open dialog, the open dialog's own "not found" box, the exit
# question), the editor's controls read not enabled on the accessibility bus
# and every accessible action on them does nothing: a press of each button
# (no second About box, no help viewer, no Write behind the exit question), a
# text change and a focus request on a box, a press of a tab. After the box,
# each control is as enabled as before (ファイル書き込み and クリアー stay
# disabled before a save is open) and the control that had the focus has it
# again. Each box carries MODAL, the editor does not; the controls hidden
# before a save is open (the boxes, the tabs) and the tab bar's scroll
# buttons, hidden while every tab fits, are not on the bus. The About box is a dialog with the credits as its description; the
# boxes' area, the 技 panel and the status bar have names.
# Under openbox on X11, or on Wayland (a headless Weston) with
# MODAL_ON=wayland.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ "${MODAL_ON:-x11}" == wayland ]]; then
  source "$here/waylandenv.sh"
  x11_enter "$@"
  wl_start
else
  source "$here/x11env.sh"
  x11_enter "$@"
  x11_start
fi
exe=$1
mkdir -p "$HOME/KAVRO"
save=$HOME/KAVRO/KAV01.SAV
cp "$here/../../resources/sample/KAV01.SAV" "$save"
x11_spawn pid "$exe"
x11_atspi "$pid" "$save" <<'PY'
import os

save = sys.argv[2]
original = open(save, "rb").read()
BUTTONS = ["ファイル読み込み", "クリアー", "ファイル書き込み", "Ｈｅｌｐ", "Ａｂｏｕｔ．．．", "終了"]
editor = wait_for(lambda: next((w for w in app if w is not None and w.name == "カヴロ" and showing(w)), None),
                  "the editor window")
buttons = {name: find(editor, "push button", name) for name in BUTTONS}
# The boxes and the tabs are hidden until a save is open: not on the bus.
if find_now(editor, "text") or find_now(editor, "page tab"):
    fail("hidden controls are on the bus before a save is open")
box, tabs = None, []
controls = list(buttons.values())


def enabled(acc):
    s = acc.getState()
    return s.contains(pyatspi.STATE_ENABLED) and s.contains(pyatspi.STATE_SENSITIVE)


def states():
    return [enabled(c) for c in controls]


def windows():
    return sorted("%s %s" % (w.getRoleName(), w.name) for w in app if w is not None and showing(w))


def selected_tab():
    return [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)
            or t.getState().contains(pyatspi.STATE_FOCUSED)]


def modal(acc):
    return acc.getState().contains(pyatspi.STATE_MODAL)


def box_text():
    return text(box) if box else None


def try_everything(what, inside=()):
    """Every way a screen reader acts on the controls behind the box, which
    says that it is modal, as the editor does not."""
    up = [w for w in app if w is not None and showing(w) and w.name != "カヴロ"]
    if not up or not all(modal(w) for w in up) or modal(editor):
        fail("with %s up, MODAL on %r, not on the editor: %r" % (
            what, [(w.name, modal(w)) for w in up], modal(editor)))
    wait_for(lambda: not any(enabled(c) for c in controls + list(inside)),
             "every control behind %s to read not enabled" % what)
    shown, text_before, tab_before = windows(), box_text(), selected_tab()
    for acc in controls + list(inside):
        action = acc.queryAction()
        for i in range(action.nActions):
            action.doAction(i)
        if acc.getRoleName() == "text":
            acc.queryEditableText().setTextContents("55")
        acc.queryComponent().grabFocus()
    # What a press would have done comes after a short animation.
    stays(lambda: (windows(), box_text(), selected_tab(), os.path.exists(save[:-4] + ".BAK")),
          "behind %s" % what, 0.6)
    if windows() != shown:
        fail("behind %s: the windows were %r, now %r" % (what, shown, windows()))
    if box_text() != text_before:
        fail("behind %s: the box reads %r" % (what, box_text()))
    if selected_tab() != tab_before:
        fail("behind %s: the tab moved to %r" % (what, selected_tab()))
    if open(save, "rb").read() != original or os.path.exists(save[:-4] + ".BAK"):
        fail("behind %s: the save was written" % what)
    if any(enabled(c) for c in controls):
        fail("behind %s: a control reads enabled" % what)
    print("blocked behind", what)


# Without a seat (Weston headless) no window has the keyboard focus.
has_focus = os.environ.get("MODAL_ON", "x11") != "wayland"


def focused(acc):
    return acc.getState().contains(pyatspi.STATE_FOCUSED)


def focus_on(acc):
    if has_focus:
        acc.queryComponent().grabFocus()
        wait_for(lambda: focused(acc), "the focus in %s" % acc.name)


def after(what, was, focus):
    wait_for(lambda: states() == was, "the controls to read as before %s" % what)
    if has_focus:
        wait_for(lambda: focused(focus), "the focus back in %s after %s" % (focus.name, what))


# No save open: Write and Clear are disabled by design.
was = states()
if enabled(buttons["ファイル書き込み"]) or enabled(buttons["クリアー"]):
    fail("at the start: %r" % list(zip([c.name for c in controls], was)))

# The boxes are hidden until a save is open.
focus_on(buttons["Ｈｅｌｐ"])
press(buttons["Ａｂｏｕｔ．．．"])
about = find(app, "dialog", "About...")
if "カヴロ" not in about.description or "Version 1.00" not in about.description:
    fail("the About box's description is %r" % about.description)
try_everything("the About box")
press(find(about, "push button", "OK"))
wait_for(lambda: not showing(about), "the About box to close")
after("the About box", was, buttons["Ｈｅｌｐ"])

press(buttons["ファイル読み込み"])
dialog = find(app, "dialog", "開く")
name = find(dialog, "text", "ファイル名(N):")
try_everything("the open dialog")
# The open dialog's own box: the save named is gone when Open is pressed.
name.queryEditableText().setTextContents(save)
ok = find(dialog, "push button", "開く(O)")
wait_for(lambda: enabled(ok), "開く(O) to be enabled")
os.rename(save, save + ".away")
press(ok)
gone = find(app, "alert", "開く")
os.rename(save + ".away", save)
try_everything("the open dialog's message", inside=[ok, name])
press(find(gone, "push button", "OK"))
wait_for(lambda: not showing(gone), "the open dialog's message to close")
wait_for(lambda: enabled(ok) and enabled(name), "the open dialog to read enabled again")
if text(name) not in (save, os.path.basename(save)):
    fail("the dialog's name field reads %r" % text(name))
press(ok)
wait_for(lambda: not showing(dialog), "the open dialog to close")
wait_for(lambda: enabled(buttons["ファイル書き込み"]), "the save to open")
box = find(editor, "text", "乳房")
skill = find(editor, "text", "技")
tabs = [find(editor, "page tab", name) for name in ("ソヨネ", "ミフリ", "ツバエ", "ニルカ")]
controls += [box, skill] + tabs
# Every tab fits: the tab bar's scroll buttons are hidden, and not on the bus.
if find_now(find(editor, "page tab list"), "push button"):
    fail("the tab bar's hidden scroll buttons are on the bus")

# With a save open, what a listener hears: the area of the boxes is named by
# the heroine shown, the panel below it by its label, the status bar by what
# it says.
find(editor, "panel", "ソヨネ")
find(editor, "panel", "技")
status = find(editor, "status bar")
wait_for(lambda: status.name == save, "the status bar named by the save (now %r)" % status.name)

# A changed value, then the exit question: Write behind it writes nothing.
box.queryEditableText().setTextContents("55")
focus_on(box)
was = states()
press(buttons["終了"])
question = find(app, "alert", "終了")
try_everything("the exit question")
press(find(question, "push button", "いいえ(N)"))
wait_for(lambda: not showing(question), "the exit question to close")
# The press left the box for 終了, as a click would: the focus was there
# when the question opened.
after("the exit question", was, buttons["終了"])
if text(box) != "55":
    fail("the box reads %r after the exit question" % text(box))
print("modal ok")
PY
