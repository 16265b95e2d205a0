# make_prefixes HOME COUNT: COUNT Steam prefixes (compatdata entries) under
# HOME, the first three of them real prefixes (with a drive_c). Sourced by
# the open dialog's benchmarks.
make_prefixes() {
  local home=$1 count=$2 id compat=$1/.steam/steam/steamapps/compatdata
  mkdir -p "$home"
  ((count > 0)) || return 0
  mkdir -p "$compat"
  (cd "$compat" && seq 100000 $((100000 + count - 1)) | xargs mkdir)
  for id in 100000 100001 100002; do
    ((id < 100000 + count)) && mkdir -p "$compat/$id/pfx/drive_c"
  done
  return 0
}
