#!/usr/bin/env bash
# Runs a command with a lock place of its own for the editor's single-instance
# guard, so that a test which starts the real program meets neither a copy the
# developer has open nor one that another test started at the same time.
#
#   private-locks.sh COMMAND [ARGS...]
#
# The guard keeps its lock files in <home>/.local/state/kavro (the home as the
# account names it) and, when that is the user's own private folder, in
# /run/user/<uid>; no environment variable moves them. So the command runs in
# a mount namespace of its own, in which an empty tmpfs (mode 0700, the
# user's own) is mounted over the home's place (made first, as the guard
# makes it, when missing) and over /run/user/<uid> when it exists. Nothing
# else is hidden: the home itself and /tmp, where the tests' files or the
# source tree may live, stay shared. Everything the command starts shares its
# lock place; the mounts go with the last process in the namespace.
#
# As root: `unshare --mount`. As any other user: a user namespace in which the
# user is root, to mount (mount(8) refuses a plain user even where the kernel
# would allow it), then a nested one that maps the user back to their own uid
# and gid, so the command sees its real ids. Each step execs the next: the
# command keeps this script's process id.
#
# The command gets KAVRO_PRIVATE_LOCKS, the home's lock place, which its
# guard always uses.
#
# Where no such namespace can be made (a container without user namespaces
# or CAP_SYS_ADMIN), the command does not run: the script says why on
# standard error and exits with 77, which ctest counts as a skip. A test
# program's listing (--gtest_list_tests) runs no test and needs no lock
# place: it runs as it is, so that finding the tests never depends on it.
set -euo pipefail

if [[ -n "${KAVRO_PRIVATE_LOCKS_INNER:-}" ]]; then
  # Inside the new namespace, with the right to mount.
  IFS=: read -r uid gid <<<"$KAVRO_PRIVATE_LOCKS_INNER"
  unset KAVRO_PRIVATE_LOCKS_INNER
  for place in "$KAVRO_PRIVATE_LOCKS" "/run/user/$uid"; do
    [[ -d $place && ! -L $place ]] || continue
    mount -t tmpfs -o mode=0700,nosuid,nodev,size=16m kavro-locks "$place"
  done
  [[ $(id -u) == "$uid" ]] && exec "$@"
  exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
fi

(($# > 0)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done
uid=$(id -u) gid=$(id -g)

# Checked as the guard checks it: a real folder of the user's own. A mount
# over a symlink would land on whatever it points to.
home=$(getent passwd "$uid" | cut -d: -f6)
if [[ $home != /* ]]; then
  echo "private-locks: user $uid has no home folder in the account database, so the editor's" \
       "guard has no lock place of its own." >&2
  exit 2
fi
place=$home/.local/state/kavro
[[ -e $place || -L $place ]] || (umask 077 && mkdir -p "$place") 2>/dev/null || true
if [[ -L $place || ! -d $place || $(stat -c %u "$place") != "$uid" ]]; then
  echo "private-locks: $place is not a folder of user $uid's own; the editor's guard" \
       "refuses it too. Remove it, then run again." >&2
  exit 2
fi
export KAVRO_PRIVATE_LOCKS=$place

if ((uid == 0)); then
  enter=(unshare --mount --propagation private --)
else
  enter=(unshare --user --map-root-user --mount --propagation private --)
fi
# A dry run first, so that a machine without namespaces says so plainly
# rather than as the command's own failure.
if ! err=$(KAVRO_PRIVATE_LOCKS_INNER=$uid:$gid "${enter[@]}" bash "$0" true 2>&1); then
  {
    echo "private-locks: skipped: cannot give the command a private mount namespace:"
    echo "  ${err:-unshare failed}"
    if ((uid == 0)); then
      echo "  Root needs the right to unshare a mount namespace (CAP_SYS_ADMIN)."
    else
      echo "  A user other than root needs unprivileged user namespaces" \
           "(sysctl user.max_user_namespaces > 0, kernel.unprivileged_userns_clone = 1 where it exists)."
    fi
    echo "  Without one, a test that starts the editor could meet another copy's guard."
  } >&2
  exit 77
fi
export KAVRO_PRIVATE_LOCKS_INNER=$uid:$gid
exec "${enter[@]}" bash "$0" "$@"
