#!/usr/bin/env bash
# Makes the Debian package of Kov2025 and kovmdb (debian/, debhelper).
#
#   scripts/package.sh [CARPETA]     into CARPETA, by default dist/
#
# It reuses the build in ./build (or KOV_BUILD_DIR), building there only the
# two programs; on a fresh clone it makes a build without the tests. The
# package's version is the project's (CMake's project VERSION), written into
# the debian/changelog of a copy of debian/ in the build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOV_BUILD_DIR:-$here/build}"
out="${1:-$here/dist}"

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

"$here/scripts/setup.sh" --package
KOV_BUILD_DIR=$build "$here/scripts/build.sh" --product Kov2025 kovmdb
build=$(cd "$build" && pwd -P)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no se encuentra la versión del proyecto en $build/CMakeCache.txt"
maintainer=$(sed -n 's/^Maintainer: //p' "$here/debian/control")
# the date of the last commit, so that the same sources give the same package
date=$(git -C "$here" log -1 --format=%cD 2>/dev/null) || date=$(date -R)

work="$build/paquete"
source="$work/kov2025-$version"
rm -rf "$work"
mkdir -p "$source"
cp -r "$here/debian" "$source/"
cat >"$source/debian/changelog" <<CHANGELOG
kov2025 ($version) unstable; urgency=medium

  * Kov2025 $version.

 -- $maintainer  $date
CHANGELOG

if ! (cd "$source" && KOV_BUILD_DIR=$build dpkg-buildpackage -b -us -uc) >"$work/registro.txt" 2>&1; then
  cat "$work/registro.txt" >&2
  fail "dpkg-buildpackage ha fallado (registro: $work/registro.txt)"
fi
deb="kov2025_${version}_$(dpkg --print-architecture).deb"
[[ -f $work/$deb ]] || fail "dpkg-buildpackage no ha hecho $deb"
mkdir -p "$out"
cp "$work/$deb" "$out/"
echo "$out/$deb"
