#!/usr/bin/env bash
# scripts/run.sh refuses to start without a display, in one line that says
# what is missing and how to try it headless, before it installs or builds
# anything; with a display (X11 or Wayland) or Qt's offscreen platform it goes
# on. Runs a copy of the script beside a stand-in for setup.sh that records
# the call and stops there.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$src/scripts/run.sh" "$work/scripts/run.sh"
cat >"$work/scripts/setup.sh" <<'SH'
touch "$(dirname "$0")/../setup-ran"
exit 3
SH

fails=0
# name | environment | expected exit status | setup reached
while IFS='|' read -r name vars want reached; do
  rm -f "$work/setup-ran"
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $vars \
    bash "$work/scripts/run.sh" >"$work/out" 2>"$work/err" || rc=$?
  got_reached=no
  [[ -e "$work/setup-ran" ]] && got_reached=yes
  if [[ "$rc" != "$want" || "$got_reached" != "$reached" ]]; then
    echo "FAIL $name: status $rc (want $want), setup reached: $got_reached (want $reached)" >&2
    sed 's/^/  stderr: /' "$work/err" >&2
    fails=$((fails + 1))
    continue
  fi
  if [[ "$reached" == no ]]; then
    if [[ -s "$work/out" || $(wc -l <"$work/err") -ne 1 ]] ||
       ! grep -q 'DISPLAY' "$work/err" || ! grep -q 'WAYLAND_DISPLAY' "$work/err" ||
       ! grep -q 'xvfb-run' "$work/err"; then
      echo "FAIL $name: not one line naming what is missing and xvfb-run:" >&2
      sed 's/^/  /' "$work/out" "$work/err" >&2
      fails=$((fails + 1))
    fi
  fi
done <<'CASES'
no display|X=1|1|no
empty display variables|DISPLAY= WAYLAND_DISPLAY=|1|no
X11 display|DISPLAY=:99|3|yes
Wayland display|WAYLAND_DISPLAY=wayland-9|3|yes
offscreen platform|QT_QPA_PLATFORM=offscreen|3|yes
xcb platform without a display|QT_QPA_PLATFORM=xcb|1|no
CASES
((fails == 0)) || exit 1
echo "run.sh: display check ok"
