#!/usr/bin/env bash
# The Debian package for real, made from the build as it is: scripts/package.sh,
# lintian (no error), dpkg -i on this machine, the manual pages found by man,
# kovmdb --version, kovmdb's completion as bash offers it, kov2025-install
# into a fresh prefix of a temporary home (and its --uninstall), then dpkg -r
# and nothing of the package left. Needs root (dpkg), and a machine where the
# package is not installed already; otherwise it is skipped (77), or fails
# when CI is set.
#
#   package_test.sh BUILD-DIR
# shellcheck disable=SC1003 # Windows folders end in a backslash
set -u
here="$(cd "$(dirname "$0")/../.." && pwd)"
build=${1:?falta la carpeta de compilación}
work=$(mktemp -d "${TMPDIR:-/tmp}/kov-package-XXXXXX")
installed=0
cleanup() {
  ((installed)) && dpkg -r kov2025 >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FALLO: $*"
  failures=$((failures + 1))
}
skip() {
  if [[ -n ${CI:-} ]]; then
    echo "FALLO: $* (CI está definida: no se puede omitir)"
    exit 1
  fi
  echo "Se omite: $*"
  exit 77
}

[[ $(id -u) == 0 ]] || skip "instalar el paquete con dpkg necesita ser root"
if dpkg-query -W -f='${Status}' kov2025 2>/dev/null | grep -q 'install ok installed'; then
  skip "el paquete kov2025 ya está instalado en esta máquina y no se quita"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# ---- Made, and checked by lintian -------------------------------------------------

if ! deb=$(KOV_BUILD_DIR=$build "$here/scripts/package.sh" "$work/dist" 2>"$work/package.err" | tail -n1) ||
  [[ ! -f $deb ]]; then
  echo "FALLO: scripts/package.sh ha fallado: $(cat "$work/package.err")"
  exit 1
fi
[[ $(basename "$deb") == "kov2025_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "nombre del paquete: $(basename "$deb")"
if ! lintian --fail-on error "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"; then
  fail "lintian informa de errores: $(cat "$work/lintian.txt" "$work/lintian.err")"
fi
grep -q . "$work/lintian.txt" && { echo "lintian:"; cat "$work/lintian.txt"; }
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* ]] || fail "Depends sin las bibliotecas de Qt: $depends"
[[ $depends != *wine* ]] || fail "wine no es obligatorio: $depends"
[[ $(dpkg-deb -f "$deb" Recommends) == *wine* ]] || fail "wine no está recomendado"

# ---- Installed -------------------------------------------------------------------

if ! dpkg -i "$deb" >"$work/dpkg.txt" 2>&1; then
  echo "FALLO: dpkg -i ha fallado: $(cat "$work/dpkg.txt")"
  exit 1
fi
installed=1
dpkg -L kov2025 | sort >"$work/files.txt"
for name in kovmdb Kov2025 kov2025-install; do
  [[ $(man -w "$name" 2>&1) == "/usr/share/man/man1/$name.1.gz" ]] ||
    fail "man -w $name: $(man -w "$name" 2>&1)"
done
[[ $(command -v kovmdb) == /usr/bin/kovmdb ]] || fail "kovmdb no está en /usr/bin"
[[ $(kovmdb --version 2>&1) == "kovmdb $version" ]] || fail "kovmdb --version: $(kovmdb --version 2>&1)"
[[ $(env -u DISPLAY Kov2025 --version 2>&1) == "Kov2025 $version" ]] ||
  fail "Kov2025 --version: $(env -u DISPLAY Kov2025 --version 2>&1)"

# the completion as bash loads it, in a folder with databases and other files
mkdir -p "$work/datos/carpeta"
touch "$work/datos/RENTA25.MDB" "$work/datos/conta25.mdb" "$work/datos/notas.txt"
got=$(cd "$work/datos" && bash -c '
  source "$1" && source /usr/share/bash-completion/completions/kovmdb || exit 1
  completions "kovmdb " | tr "\n" " "
  echo "|"
  completions "kovmdb compact " | tr "\n" " "' _ "$here/tests/support/completions.sh")
[[ $got == "--help --version check compact create dump info maintain repair |
RENTA25.MDB carpeta conta25.mdb " ]] || fail "completado de kovmdb: $got"

# ---- kov2025-install, for one user into a fresh prefix ----------------------------

home=$work/home
mkdir -p "$home"
prefix="$home/orbante"
if ! HOME=$home WINEPREFIX=$prefix env -u XDG_DATA_HOME kov2025-install >"$work/user.txt" 2>&1; then
  fail "kov2025-install ha fallado: $(cat "$work/user.txt")"
fi
cmp -s /usr/bin/Kov2025 "$prefix/drive_c/KOV/Kov2025" || fail "Kov2025 no está en C:\\KOV\\ del prefijo"
[[ -x $prefix/drive_c/KOV/Kov2025 ]] || fail "la copia de Kov2025 no se puede ejecutar"
entry=$home/.local/share/applications/kov2025.desktop
grep -qx "Exec=env WINEPREFIX=$prefix $prefix/drive_c/KOV/Kov2025" "$entry" ||
  fail "la entrada de escritorio no inicia la copia del prefijo: $(cat "$entry" 2>&1)"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "la entrada de escritorio no es válida"
fi
[[ -f $home/.local/share/icons/hicolor/48x48/apps/kov2025.png ]] || fail "falta el icono"
HOME=$home WINEPREFIX=$prefix env -u XDG_DATA_HOME kov2025-install --uninstall >/dev/null 2>&1 ||
  fail "kov2025-install --uninstall ha fallado"
left=$(find "$home" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
[[ -z $left ]] || fail "tras --uninstall queda en la carpeta personal: $left"

# ---- Removed: nothing of it is left -------------------------------------------------

if ! dpkg -r kov2025 >"$work/dpkg-r.txt" 2>&1; then
  fail "dpkg -r ha fallado: $(cat "$work/dpkg-r.txt")"
fi
installed=0
dpkg-query -W -f='${Status}' kov2025 2>/dev/null | grep -q 'installed' &&
  fail "dpkg aún da kov2025 por instalado: $(dpkg-query -W -f='${Status}' kov2025)"
while read -r path; do
  # folders other packages share (/usr/bin...) stay; the package's own go
  if [[ -d $path && ! -L $path ]]; then
    case $path in
      */kov2025 | */kov2025/*) fail "queda la carpeta $path" ;;
    esac
  elif [[ -e $path || -L $path ]]; then
    fail "queda $path"
  fi
done <"$work/files.txt"
grep -q '^/usr/bin/kovmdb$' "$work/files.txt" || fail "dpkg -L no listaba /usr/bin/kovmdb"

if ((failures)); then
  echo "$failures comprobaciones han fallado"
  exit 1
fi
echo "package_test: todo correcto"
