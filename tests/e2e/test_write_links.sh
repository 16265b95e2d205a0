#!/usr/bin/env bash
# Write on the real program under Xvfb + openbox, in a shared sticky folder
# (as /tmp) where another user has left a crafted save and its backup's name
# as a link to a file of the editor's user: Write replaces the link itself
# and that file keeps every byte and its mode. Then a save in a folder named
# "Who's there?": its '?' is a character of the name, and Write backs it up
# without a question. Needs root, to own files as another user.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($(id -u) != 0)); then
  echo "SKIPPED: needs root to own files as another user"
  exit 77
fi
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start
fail() { echo "FAIL: $*" >&2; exit 1; }
other=12345
chmod 0755 "$X11_TMP"
shared=$X11_TMP/shared
mkdir -m 1777 "$shared"
printf "root's own file" >"$X11_TMP/secret"
chmod 0600 "$X11_TMP/secret"
cp "$X11_TMP/secret" "$X11_TMP/secret.before"
cp "$here/../../resources/sample/KAV01.SAV" "$shared/KAV03.SAV"
chown "$other:$other" "$shared/KAV03.SAV"
chmod 0666 "$shared/KAV03.SAV"
ln -s "$X11_TMP/secret" "$shared/KAV03.BAK"
chown -h "$other:$other" "$shared/KAV03.BAK"
wild="$X11_TMP/Who's there?"
mkdir "$wild"
cp "$here/../../resources/sample/KAV01.SAV" "$wild/KAV01.SAV"

write_once() {
  local pid win rc
  x11_spawn pid "$exe" "$1"
  win=$(x11_wait_window "$pid" カヴロ) || fail "no window"
  x11_atspi "$pid" <<'PY' || fail "Write did not succeed"
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
set_box(find(app, "text", "乳房"), "77")
click(write)
ok_message(app, "データを書き換えました。")
print("written")
PY
  x11_close "$win" "$pid" || fail "the program did not end"
  x11_wait_gone "$pid" rc
  ((rc == 0)) || fail "the program ended with status $rc"
}

write_once "$shared/KAV03.SAV"
cmp "$X11_TMP/secret.before" "$X11_TMP/secret" || fail "the linked file changed"
[[ $(stat -c %a:%u "$X11_TMP/secret") == 600:0 ]] || fail "the linked file's mode: $(stat -c %a:%u "$X11_TMP/secret")"
[[ -f "$shared/KAV03.BAK" && ! -L "$shared/KAV03.BAK" ]] || fail "the backup's link was not replaced"
cmp "$here/../../resources/sample/KAV01.SAV" "$shared/KAV03.BAK" || fail "the backup is not the save"
echo "ok: the planted link replaced, the file it led to untouched"

write_once "$wild/KAV01.SAV"
cmp "$here/../../resources/sample/KAV01.SAV" "$wild/KAV01.BAK" || fail "no backup in a folder named with '?'"
echo "ok: a '?' in the folder's name is a character of it"
