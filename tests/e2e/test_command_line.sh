#!/usr/bin/env bash
# The command line of the real program on a desktop: --help, --version and
# the usage errors answer on the standard streams and never show a window;
# "kavro FILE" shows the file's values; "kavro MISSING" reports the file by
# name and stays without one; "kavro -- -FILE" opens a name with a dash.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11env.sh"
x11_enter "$@"
exe=$1
x11_start

# Each: arguments, exit status, start of standard output, standard error.
usage="。'kavro --help' で使い方を表示します"
check() {
  local want_rc=$1 want_out=$2 want_err=$3 rc=0
  shift 3
  timeout 10 "$exe" "$@" >"$X11_TMP/out" 2>"$X11_TMP/err" || rc=$?
  local out err
  out=$(cat "$X11_TMP/out") err=$(cat "$X11_TMP/err")
  [[ "$rc" == "$want_rc" ]] || { echo "kavro $*: exit $rc, want $want_rc ($err)" >&2; exit 1; }
  [[ "$out" == "$want_out"* && ( -n "$want_out" || -z "$out" ) ]] ||
    { echo "kavro $*: standard output is: $out" >&2; exit 1; }
  [[ "$err" == "$want_err" ]] || { echo "kavro $*: standard error is: $err" >&2; exit 1; }
}
check 0 "使い方: kavro [オプション] [ファイル]" "" --help
check 0 "kavro 1.0.0
Copyright (C) 2026 The KAVRO editor developers" "" --version
check 2 "" "kavro: 不明なオプション '--bogus' です$usage" --bogus
check 2 "" "kavro: ファイルは一つしか指定できません（余分な引数 'b.sav'）$usage" a.sav b.sav
echo "answers and usage errors ok"

# Run from another folder, as from a file manager: the name is used as given.
mkdir -p "$HOME/KAVRO"
cp "$here/../../resources/sample/KAV01.SAV" "$HOME/KAVRO/KAV01.SAV"
x11_spawn pid "$exe" "$HOME/KAVRO/KAV01.SAV"
x11_wait_window "$pid" カヴロ >/dev/null
x11_atspi "$pid" "$HOME/KAVRO/KAV01.SAV" <<'PY'
path = sys.argv[2]
want = [("乳房", "35"), ("女陰", "20"), ("菊座", "5"), ("口淫", "50"), ("排泄", "10"), ("自慰", "15"),
        ("被虐", "25"), ("調教レベル", "3"), ("技", "4")]
wait_for(lambda: all(text(find_now(app, "text", n)) == v for n, v in want), "the file's values")
wait_for(lambda: showing(find_now(app, "page tab", "ソヨネ")), "the tabs shown")
write = find(app, "push button", "ファイル書き込み")
wait_for(lambda: write.getState().contains(pyatspi.STATE_ENABLED), "Write enabled")
status = find(app, "status bar")
wait_for(lambda: path in (status.name or "") or find_now(status, "label", path), "the path in the status bar")
print("ok")
PY
kill "$pid"
x11_wait_gone "$pid" >/dev/null

missing=$HOME/KAVRO/KAV09.SAV
x11_spawn pid "$exe" "$missing"
x11_wait_window "$pid" カヴロ >/dev/null
x11_atspi "$pid" "$missing" <<'PY'
path = sys.argv[2]
ok_message(app, "ﾌｧｲﾙ %s は開けません" % path)
write = find(app, "push button", "ファイル書き込み")
if write.getState().contains(pyatspi.STATE_ENABLED):
    fail("Write is enabled without a file")
tab = find_now(app, "page tab", "ソヨネ")
if tab is not None and showing(tab):
    fail("the tabs are shown without a file")
print("ok")
PY
kill "$pid"
x11_wait_gone "$pid" >/dev/null

# A name that begins with a dash, after "--", relative to the folder the
# program runs in.
cp "$HOME/KAVRO/KAV01.SAV" "$HOME/KAVRO/-KAV01.SAV"
cd "$HOME/KAVRO"
x11_spawn pid "$exe" -- -KAV01.SAV
x11_wait_window "$pid" カヴロ >/dev/null
x11_atspi "$pid" <<'PY'
box = find(app, "text", "乳房")
wait_for(lambda: text(box) == "35", "the file's values")
status = find(app, "status bar")
wait_for(lambda: "-KAV01.SAV" in (status.name or "") or find_now(status, "label", "-KAV01.SAV"), "the name shown")
print("ok")
PY
kill "$pid"
x11_wait_gone "$pid" >/dev/null
echo "command line ok"
