#!/usr/bin/env bash
# Leaving a box in the real program under Xvfb + openbox, with real mouse and
# keys: the wheel over the tabs does not get round the check; a byte of 200
# shown from the file survives the focus coming back from a bad box, clicked
# above or below it, time after time; two boxes that are not integers give one
# message per click and never alternate. The file gets none of the bad values.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
save=$X11_TMP/KAV01.SAV
cp "$here/../../resources/sample/KAV01.SAV" "$save"
# 乳房 (+0) and 被虐 (+12) of heroine 0 hold 200.
/usr/bin/python3 - "$save" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[1224] = data[1236] = 200
open(sys.argv[1], "wb").write(data)
PY
x11_open_save pid "$exe" "$save"
ROUNDS=${KAVRO_E2E_ROUNDS:-6} x11_atspi "$pid" "$save" <<'PY'
import os

path = sys.argv[2]
rounds = int(os.environ["ROUNDS"])
box = {name: find(app, "text", name) for name in ("乳房", "女陰", "菊座", "口淫", "排泄", "自慰", "被虐")}
write = find(app, "push button", "ファイル書き込み")
range100 = "値が無効です。有効値は（0～100）です。"
wait_for(lambda: text(box["乳房"]) == "200", "the 200 from the file")


def messages():
    return [a for a in pyatspi.findAllDescendants(app, lambda a: a is not None and a.getRoleName() == "alert")
            if showing(a)]


def no_message(seconds):
    end = time.time() + seconds
    while time.time() < end:
        shown = messages()
        if shown:
            fail("an unexpected message: %r" % [find_now(a, "label").name for a in shown])
        time.sleep(0.02)


def focused(acc):
    return acc.getState().contains(pyatspi.STATE_FOCUSED)


# The wheel over the tabs: no tab change, the box is not left.
set_box(box["菊座"], "101")
tab = find(app, "page tab", "ツバエ")
e = tab.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
xdo("mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2))
for button in ("5", "5", "4", "5", "5"):
    xdo("click", button)
no_message(0.5)
# Heroine 1 would show 60 in 乳房.
if text(box["乳房"]) != "200":
    fail("the wheel changed the tab: 乳房 reads %r" % text(box["乳房"]))
if not focused(box["菊座"]) or text(box["菊座"]) != "101":
    fail("the wheel left the box")
# Write: its click leaves the box first; the check resets it, the click is lost.
click(write)
ok_message(app, range100)
wait_for(lambda: text(box["菊座"]) == "0", "菊座 reset")
no_message(0.5)
print("wheel ok")

# A bad box left for a 200 box, above and below it: one message, the bad box
# reset and focused, the 200 kept.
for target in ("乳房", "被虐"):
    for r in range(rounds):
        set_box(box["口淫"], "101")
        click(box[target])
        ok_message(app, range100)
        wait_for(lambda: text(box["口淫"]) == "0", "口淫 reset")
        wait_for(lambda: focused(box["口淫"]), "the focus back in 口淫")
        no_message(0.4)
        if text(box[target]) != "200":
            fail("%s reads %r after round %d" % (target, text(box[target]), r))
        if not focused(box["口淫"]):
            fail("the focus left 口淫 in round %d" % r)
print("200 boxes ok, %d rounds each way" % rounds)

# Two boxes that are not integers (the second given its text without the
# focus, by the accessibility interface): one message per click, the focus
# stays in the first, nothing alternates.
set_box(box["排泄"], "abc")
box["自慰"].queryEditableText().setTextContents("xyz")
wait_for(lambda: text(box["自慰"]) == "xyz", "自慰 to read xyz")
for r in range(3):
    click(box["自慰"])
    ok_message(app, "'abc' は整数ではありません")
    wait_for(lambda: focused(box["排泄"]), "the focus back in 排泄")
    no_message(0.8)
set_box(box["排泄"], "8")
set_box(box["自慰"], "9")
click(write)
ok_message(app, "データを書き換えました。")
print("two bad boxes ok")
PY
/usr/bin/python3 - "$save" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
got = {off: data[off] for off in (1224, 1228, 1230, 1232, 1234, 1236)}
want = {1224: 200, 1228: 0, 1230: 0, 1232: 8, 1234: 9, 1236: 200}
assert got == want, (got, want)
print("file ok")
PY
