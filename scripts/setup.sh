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
  # the start-up benchmark's timer sees a window's first drawing through DAMAGE
  libxcb-damage0-dev
  xdg-utils libglib2.0-bin attr
  mdbtools nodejs npm
  # the script font of the tribute picture, measured by the picture-text test
  fonts-urw-base35
  # the suite's Windows programs run under Wine (64-bit only is enough: the
  # tests' Windows program is 64-bit), built for the tests by mingw-w64;
  # desktop-file-validate checks the installed desktop entry
  wine wine64 gcc-mingw-w64-x86-64 desktop-file-utils
  # databases shared over SMB2: the tests start a private smbd and hold files
  # through Debian's impacket (for /usr/bin/python3)
  samba python3-impacket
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

# Samba's services the package would start and enable; the tests run their own
# smbd, and a system one would serve this machine's shares to the network.
samba_services=(smbd nmbd samba-ad-dc)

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
  installing_samba=false
  [[ " ${missing[*]} " == *" samba "* ]] && installing_samba=true
  # Without systemd running, samba's postinst starts its services through
  # invoke-rc.d, which asks /usr/sbin/policy-rc.d first (101: forbidden). A
  # policy already there is the machine's own and stays; else one that forbids
  # only Samba's services is in place for this install and removed after it.
  policy=/usr/sbin/policy-rc.d
  own_policy=false
  if $installing_samba && [[ ! -e $policy ]]; then
    # init scripts are asked about by name, systemd units (deb-systemd-invoke) as NAME.service
    denied=$(IFS='|'; echo "${samba_services[*]}|${samba_services[*]/%/.service}")
    $sudo_cmd tee "$policy" >/dev/null <<POLICY
#!/bin/sh
# Left by scripts/setup.sh while it installs samba; it removes it afterwards.
for arg in "\$@"; do
  case "\$arg" in $denied) exit 101 ;; esac
done
exit 0
POLICY
    $sudo_cmd chmod 755 "$policy"
    own_policy=true
    trap '$sudo_cmd rm -f "$policy"' EXIT
  fi
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if $own_policy; then
    $sudo_cmd rm -f "$policy"
    trap - EXIT
  fi
  if $installing_samba; then
    # The postinst enables them for the next boot (rc?.d links, systemd units):
    # undone, and any of them already running (under systemd the policy is not
    # always asked) stopped.
    for s in "${samba_services[@]}"; do
      if [[ -d /run/systemd/system ]]; then
        $sudo_cmd systemctl disable --now "$s.service" >/dev/null 2>&1 || true
      else
        [[ -x /etc/init.d/$s ]] && $sudo_cmd /etc/init.d/"$s" stop >/dev/null 2>&1 || true
        [[ -x /etc/init.d/$s ]] && $sudo_cmd update-rc.d "$s" disable >/dev/null 2>&1 || true
        command -v deb-systemd-helper >/dev/null &&
          $sudo_cmd deb-systemd-helper disable "$s.service" >/dev/null 2>&1 || true
      fi
    done
  fi
fi

# npm packages the tests use (mdb-reader), at the versions of tests/node/package-lock.json
if [[ $mode == all && ! -d "$here/tests/node/node_modules/mdb-reader" ]]; then
  (cd "$here/tests/node" && npm ci --no-audit --no-fund --silent)
fi
