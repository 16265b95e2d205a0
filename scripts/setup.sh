#!/usr/bin/env bash
# Installs the Debian packages this project needs that the machine lacks.
#   scripts/setup.sh run    what building and running the editor needs
#   scripts/setup.sh test   the above plus what the test suite needs
#   scripts/setup.sh bench  the above plus what the benchmarks need
#   scripts/setup.sh package  what building and checking the Debian package needs
# Checks each package with dpkg first; runs apt-get only when something is missing.
set -euo pipefail

# qt6-wayland: the editor runs natively on a Wayland desktop; libwayland-dev:
# it asks the compositor whether it draws the window frames.
run_pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
          fonts-ipafont-gothic qt6-wayland libwayland-dev)
# xfwm4: a second window manager, one that reads every hint of a dialog;
# libxcb1-dev: the drag tool of the tests watches the drop target's answers;
# libfuse3-dev: a file system that hangs, for the open dialog's test;
# kwin-wayland: a Wayland compositor that places a dialog by its parent, and
# runs headless without a GPU, to see where the boxes open and a second start
# bring the editor forward; wayland-protocols: the descriptions the tests'
# launcher is built from, to ask the compositor for an activation token.
test_pkgs=(libgtest-dev xvfb xauth openbox xdotool x11-utils dbus-x11 at-spi2-core
           python3-pyatspi imagemagick procps dpkg-dev lintian appstream desktop-file-utils
           shared-mime-info libglib2.0-bin weston x11-xserver-utils strace
           clang-format clang-tidy clang-14 libclang-rt-14-dev xfwm4 libxcb1-dev libfuse3-dev kwin-wayland
           wayland-protocols)
bench_pkgs=(libbenchmark-dev hyperfine time valgrind)
package_pkgs=(dpkg-dev lintian)

want=("${run_pkgs[@]}")
case "${1:-run}" in
  run) ;;
  test) want+=("${test_pkgs[@]}") ;;
  bench) want+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test|bench|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "setup: all needed packages are installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available:" >&2
  echo "  ${missing[*]}" >&2
  exit 1
fi

# Another package manager may hold apt's locks (automatic updates at boot):
# wait for it, at most lock_wait seconds a step. apt-get install waits by
# itself (DPkg::Lock::Timeout, saying so); apt-get update does not for the
# lists' lock, so it is tried again while that lock is its only complaint.
lock_wait=600
echo "setup: installing ${missing[*]}"
until_time=$((SECONDS + lock_wait)) said=
until out=$("${as_root[@]}" apt-get update -q 2>&1); do
  if ((SECONDS < until_time)) && grep -q '^E: Could not get lock' <<<"$out" &&
     ! grep -v -e '^E: Could not get lock' -e '^E: Unable to lock' <<<"$out" | grep -q '^E:'; then
    [[ -n $said ]] || echo "setup: another package manager holds apt's lock; waiting for it (at most $((lock_wait / 60)) minutes)"
    said=1
    sleep 2
    continue
  fi
  printf '%s\n' "$out" >&2
  exit 1
done
printf '%s\n' "$out"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout="$lock_wait" "${missing[@]}" </dev/null
echo "setup: done"
