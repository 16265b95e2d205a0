# Sourced by the install-tree and package tests.
#   mime_check SHARE   builds MIME databases from SHARE/mime/packages/kavro.xml
#                      in a temporary folder, alone and together with the
#                      system's freedesktop.org types (whose "*.sav" belongs to
#                      another program), and checks with gio which names get
#                      the save files' type
mime_check() {
  local share=$1 work db f want got rc=0
  work=$(mktemp -d)
  mkdir -p "$work/alone/mime/packages" "$work/with/mime/packages" "$work/empty" "$work/files"
  cp "$share/mime/packages/kavro.xml" "$work/alone/mime/packages/"
  cp "$share/mime/packages/kavro.xml" /usr/share/mime/packages/freedesktop.org.xml "$work/with/mime/packages/"
  for db in alone with; do update-mime-database "$work/$db/mime" >/dev/null 2>&1; done
  for f in KAV01.SAV kav01.sav Kav07.Sav KAV123.SAV other.sav; do
    cp "$here/../../resources/sample/KAV01.SAV" "$work/files/$f"
  done
  echo "notes" >"$work/files/notes.txt"
  # database, file, "yes" when it must be typed as a save
  while read -r db f want; do
    got=$(XDG_DATA_HOME=$work/empty XDG_DATA_DIRS=$work/$db gio info -a standard::content-type \
            "$work/files/$f" | sed -n 's/^ *standard::content-type: //p')
    if [[ "$want" == yes && "$got" != application/x-kavro-save ]] ||
       [[ "$want" == no && "$got" == application/x-kavro-save ]]; then
      echo "mime ($db database): $f is typed $got" >&2
      rc=1
    fi
  done <<EOT
alone KAV01.SAV yes
alone kav01.sav yes
alone Kav07.Sav yes
alone KAV123.SAV yes
alone other.sav no
alone notes.txt no
with KAV01.SAV yes
with kav01.sav yes
with Kav07.Sav yes
with other.sav no
with notes.txt no
EOT
  rm -rf "$work"
  ((rc == 0)) && echo "mime types ok"
  return "$rc"
}
