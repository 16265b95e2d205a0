#!/usr/bin/env bash
# Builds the Debian package build-pkg/kavro_<version>_amd64.deb and checks it
# with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
cmake --preset package
cmake --build --preset package -j"$(nproc)"
(cd build-pkg && cpack -G DEB)
deb=$(ls build-pkg/kavro_*.deb)
lintian --fail-on error "$deb"
echo "package: $deb"
