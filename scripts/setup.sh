#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12 packages, npm packages).
# Quick when everything is already there.
#
#   scripts/setup.sh             everything: the build, the tests, the package
#   scripts/setup.sh --product   only what building the programs needs
#   scripts/setup.sh --package   that, and the tools that make the package
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mode=${1:-all}

# what building Kov2025 and kovmdb needs, and the fonts the windows draw with
product=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n
  libxcb1-dev libxcb-ewmh-dev libxxhash-dev libfontconfig-dev
  fonts-liberation fonts-dejavu-core
)
# the Debian package (scripts/package.sh) and its checks
package=(debhelper dpkg-dev lintian man-db)
tests=(
  clang libclang-rt-14-dev libqt6svg6
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox x11-utils xdotool imagemagick
  xdg-utils libglib2.0-bin attr
  mdbtools nodejs npm
  # the script font of the tribute picture, measured by the picture-text test
  fonts-urw-base35
  # the suite's Windows programs run under Wine (64-bit only is enough: the
  # tests' Windows program is 64-bit), built for the tests by mingw-w64;
  # desktop-file-validate checks the installed desktop entry
  wine wine64 gcc-mingw-w64-x86-64 desktop-file-utils
)
case $mode in
  --product) packages=("${product[@]}") ;;
  --package) packages=("${product[@]}" "${package[@]}") ;;
  all) packages=("${product[@]}" "${package[@]}" "${tests[@]}") ;;
  *)
    echo "setup.sh: modo desconocido: $mode" >&2
    exit 1
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # node/npm may come from outside Debian on some images
    if [[ $p == nodejs && -x "$(command -v node)" ]] || [[ $p == npm && -x "$(command -v npm)" ]]; then
      continue
    fi
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Instalando paquetes: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages the tests use (mdb-reader), at the versions of tests/node/package-lock.json
if [[ $mode == all && ! -d "$here/tests/node/node_modules/mdb-reader" ]]; then
  (cd "$here/tests/node" && npm ci --no-audit --no-fund --silent)
fi
