#!/usr/bin/env bash
# What "cmake --install" puts under a prefix: the program and its link, the
# help file, the desktop entry (valid; it opens a file and names the save
# files' type), the AppStream data (valid; lists the type), the save files'
# type (KAV01.SAV and kav01.sav get it, notes.txt not), the man page.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/mime_check.sh"
build=${KAVRO_BINARY_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }
root=$work/prefix
for f in lib/kavro/kavro lib/kavro/kavro-lookup lib/kavro/kavro.HLP bin/kavro share/applications/kavro.desktop \
         share/metainfo/io.github.kavro_editor.kavro.metainfo.xml share/mime/packages/kavro.xml \
         share/man/man6/kavro.6.gz share/icons/hicolor/48x48/apps/kavro.png; do
  [[ -e "$root/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
desktop=$root/share/applications/kavro.desktop
# Clean: no hint either (two main categories would show it twice in menus).
hints=$(desktop-file-validate "$desktop" 2>&1) || { echo "$hints" >&2; exit 1; }
[[ -z "$hints" ]] || { echo "desktop-file-validate: $hints" >&2; exit 1; }
grep -qx 'Exec=kavro %f' "$desktop" || { echo "the desktop entry does not pass the file" >&2; exit 1; }
grep -qx 'MimeType=application/x-kavro-save;' "$desktop" || { echo "the desktop entry names no type" >&2; exit 1; }
metainfo=$root/share/metainfo/io.github.kavro_editor.kavro.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null
grep -q '<mediatype>application/x-kavro-save</mediatype>' "$metainfo" ||
  { echo "the AppStream data lists no media type" >&2; exit 1; }
mime_check "$root/share"
"$root/bin/kavro" --version | head -1 | grep -qx 'kavro [0-9.]*'
echo "install tree ok"
