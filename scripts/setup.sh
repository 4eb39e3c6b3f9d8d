#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12 packages, npm packages).
# Quick when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-translations-l10n libqt6svg6
  libxcb1-dev libxcb-ewmh-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxxhash-dev
  xvfb openbox x11-utils xdotool imagemagick
  xdg-utils libglib2.0-bin attr
  mdbtools nodejs npm
  fonts-liberation fonts-dejavu-core libfontconfig-dev
  # the suite's Windows programs run under Wine (64-bit only is enough: the
  # tests' Windows program is 64-bit), built for the tests by mingw-w64;
  # desktop-file-validate checks the installed desktop entry
  wine wine64 gcc-mingw-w64-x86-64 desktop-file-utils
)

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
if [[ ! -d "$here/tests/node/node_modules/mdb-reader" ]]; then
  (cd "$here/tests/node" && npm ci --no-audit --no-fund --silent)
fi
