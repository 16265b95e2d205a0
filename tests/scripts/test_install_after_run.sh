#!/usr/bin/env bash
# "cmake --install build --prefix DIR", as the README gives it, in a fresh
# copy of the sources after the build that scripts/run.sh makes (the run
# preset, the program alone): everything it installs is there, the man page
# and the changelog included. (After the test command's build the same is
# checked by e2e/test_install_tree.sh on the build itself.)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The tracked files as they are now, as a clone would have them.
  git -C "$src" ls-files -z | (cd "$src" && xargs -0 cp --parents -t "$work/src")
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -C "$work/src" -xf -
fi
cd "$work/src"
cmake --preset run >"$work/log" 2>&1 && cmake --build --preset run -j"${KAVRO_TEST_JOBS:-8}" >>"$work/log" 2>&1 ||
  { tail -30 "$work/log" >&2; echo "FAIL: the run build failed" >&2; exit 1; }
cmake --install build --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: the install failed after the run build" >&2; exit 1; }
for f in bin/kavro lib/kavro/kavro lib/kavro/kavro.HLP share/man/man6/kavro.6.gz share/doc/kavro/changelog.gz \
         share/applications/kavro.desktop share/mime/packages/kavro.xml; do
  [[ -e "$work/prefix/$f" ]] || { echo "FAIL: not installed: $f" >&2; exit 1; }
done
echo "ok: the install works after the run build in a fresh copy"
