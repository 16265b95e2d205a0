#!/usr/bin/env bash
# The keyboard in the real program under Xvfb + openbox, keys typed with
# xdotool: Return in a box presses nothing (its check runs when Tab leaves
# it); Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp change the
# heroine from a box inside the tabs and from the skill box below them,
# through the box's check ("101" in a box: one message, no change); Return
# presses the focused button: Help, whose window closes on
# Escape; About, whose box stays on Escape and closes on Return; Exit, whose
# question's default answer (Return again) ends the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
cp "$here/../../resources/sample/KAV01.SAV" "$X11_TMP/KAV01.SAV"
x11_open_save pid "$exe" "$X11_TMP/KAV01.SAV"
x11_atspi "$pid" "$X11_TMP/KAV01.SAV" <<'PY'
main = active_window_of(pid)


def messages():
    return [a for a in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert")
            if showing(a)]


def focused(acc):
    return acc.getState().contains(pyatspi.STATE_FOCUSED)


def focus_now():
    return sorted(a.name for a in pyatspi.findAllDescendants(app, lambda a: a is not None and focused(a)))


def tab_to(name):
    """Tab, one press at a time: the next once the focus has moved."""
    button = find(app, "push button", name)
    for _ in range(20):
        if focused(button):
            return button
        was = focus_now()
        xdo("key", "Tab")
        wait_for(lambda: focus_now() != was, "the focus to move on from %r" % was)
    fail("Tab did not reach %s" % name)


def active_title():
    w = active_window_of(pid)
    return xdo("getwindowname", w) if w else None


# Return in a box: nothing; Tab then leaves it and its check runs.
box = find(app, "text", "乳房")
set_box(box, "101")
xdo("key", "Return")
stays(lambda: (bool(messages()), focused(box), text(box)), "Return in a box")
if messages() or not focused(box) or text(box) != "101":
    fail("Return in a box did something")
xdo("key", "Tab")
ok_message(app, "値が無効です。有効値は（0～100）です。")
wait_for(lambda: text(box) == "0" and focused(box), "the box reset, with the focus")
print("return in a box ok")

data = open(sys.argv[2], "rb").read()
tabs = ["ソヨネ", "ミフリ", "ツバエ", "ニルカ"]


second = find(app, "text", "女陰")


def selected_tab():
    """The heroine the boxes show, told by the second box (its values differ)."""
    for h, name in enumerate(tabs):
        if text(second) == str(data[1224 + 40 * h + 2]):
            return name
    return None


def key_to(key, heroine):
    xdo("key", key)
    wait_for(lambda: selected_tab() == heroine, "%s to show %s (now %s)" % (key, heroine, selected_tab()))
    if messages():
        fail("%s showed a message" % key)


# A bad value: one message from the check, then no change of heroine.
for key in ["ctrl+Tab", "ctrl+shift+Tab", "ctrl+Next", "ctrl+Prior"]:
    set_box(box, "101")
    xdo("key", key)
    ok_message(app, "値が無効です。有効値は（0～100）です。")
    wait_for(lambda: text(box) == "0" and focused(box), "the box reset, with the focus, after %s" % key)
    stays(lambda: (bool(messages()), selected_tab()), "after %s and its message" % key, 0.3)
    if messages() or selected_tab() != "ソヨネ":
        fail("%s after 101: a second message or a change (%s)" % (key, selected_tab()))
print("a bad value stops the tab keys ok")

# Good values: from the box, round both ends, and from the skill box.
key_to("ctrl+Tab", "ミフリ")
key_to("ctrl+Next", "ツバエ")
key_to("ctrl+shift+Tab", "ミフリ")
key_to("ctrl+Prior", "ソヨネ")
key_to("ctrl+Prior", "ニルカ")
key_to("ctrl+Tab", "ソヨネ")
skill = find(app, "text", "技")
click(skill)
wait_for(lambda: focused(skill), "the focus in the skill box")
key_to("ctrl+Tab", "ミフリ")
key_to("ctrl+shift+Tab", "ソヨネ")
print("tab keys ok")

tab_to("Ｈｅｌｐ")
xdo("key", "Return")
wait_for(lambda: active_title() == "カヴロの使い方 - ヘルプ", "the help viewer")
xdo("key", "Escape")
wait_for(lambda: active_window_of(pid) == main, "the help viewer to close on Escape")
print("help ok")

tab_to("Ａｂｏｕｔ．．．")
xdo("key", "Return")
wait_for(lambda: active_title() == "About...", "the About box")
xdo("key", "Escape")
stays(active_title, "the About box after Escape")
if active_title() != "About...":
    fail("Escape closed the About box")
xdo("key", "Return")
wait_for(lambda: active_window_of(pid) == main, "the About box to close on Return")
print("about ok")

tab_to("終了")
xdo("key", "Return")
wait_for(lambda: any(find_now(a, "label", "作業を終了しますか？") for a in messages()), "the exit question")
xdo("key", "Return")
print("exit asked")
PY
# In this shell, not in a $(...) subshell, which cannot wait for it.
x11_wait_gone "$pid" >"$X11_TMP/rc"
[[ "$(cat "$X11_TMP/rc")" == 0 ]] || { echo "FAIL: the program ended with $(cat "$X11_TMP/rc")" >&2; exit 1; }
echo "keyboard ok"
