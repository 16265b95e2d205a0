#!/usr/bin/env bash
# The Debian package: built from this build by CPack, checked (lintian, the
# desktop entry, the AppStream data, the save files' type, the man page
# naming the save history as --help does), unpacked into a temporary folder
# without installing it, and the unpacked program used for real: it finds
# its help file beside itself, and the write and placement tests pass
# against it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/mime_check.sh"
build=${KAVRO_BINARY_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/pkg/kavro_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'fonts-ipafont-gothic' || { echo "no font dependency" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "library dependencies not computed" >&2; exit 1; }
dpkg-deb -f "$deb" Recommends | grep -qw 'qt6-wayland' || { echo "does not recommend qt6-wayland" >&2; exit 1; }
lintian --fail-on error "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors" >&2; exit 1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/lib/kavro/kavro usr/lib/kavro/kavro-lookup usr/lib/kavro/kavro.HLP usr/share/applications/kavro.desktop \
         usr/share/icons/hicolor/48x48/apps/kavro.png usr/share/doc/kavro/copyright \
         usr/share/doc/kavro/README.md usr/share/doc/kavro/docs/files.md usr/share/doc/kavro/docs/editor-loaded.png \
         usr/share/metainfo/io.github.kavro_editor.kavro.metainfo.xml usr/share/mime/packages/kavro.xml; do
  [[ -e "$root/$f" ]] || { echo "missing from the package: $f" >&2; exit 1; }
done
[[ "$(readlink "$root/usr/bin/kavro")" == ../lib/kavro/kavro ]]
# The man page says where the earlier versions are, naming the history's
# folders as --help does, and how to reach them: the dialog's place.
manual=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$root/usr/share/man/man6/kavro.6.gz" 2>/dev/null)
mapfile -t folders < <("$root/usr/bin/kavro" --help | grep -o '[$~][^ （）]*/history/')
((${#folders[@]} == 2)) || { echo "--help names no history folder" >&2; exit 1; }
for folder in "${folders[@]}" セーブの履歴; do
  grep -qF -- "$folder" <<<"$manual" || { echo "the man page does not name $folder" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/kavro.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.kavro_editor.kavro.metainfo.xml" >/dev/null
grep -qx 'MimeType=application/x-kavro-save;' "$root/usr/share/applications/kavro.desktop"
mime_check "$root/usr/share"

exe=$root/usr/bin/kavro
bash "$here/test_write.sh" "$exe"
bash "$here/test_placement.sh" "$exe"
bash "$here/test_help_about.sh" "$exe"
echo "package ok"
