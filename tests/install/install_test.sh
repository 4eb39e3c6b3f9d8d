#!/usr/bin/env bash
# scripts/install.sh for real, in a temporary home: the copy in the prefix,
# the desktop entry (validated, and started the way a desktop starts it), the
# icons, a second installation over the first, an empty folder as the
# prefix, and --uninstall.
#
#   install_test.sh BUILD-DIR      (on an X display: tests/support/with-xvfb.sh)
# shellcheck disable=SC1003 # Windows folders end in a backslash
set -u
here="$(cd "$(dirname "$0")/../.." && pwd)"
export KOV_BUILD_DIR=${1:?falta la carpeta de compilación}
work=$(mktemp -d "${TMPDIR:-/tmp}/kov-install-XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_DATA_HOME WINEPREFIX
entry=$HOME/.local/share/applications/kov2025.desktop
failures=0

fail() {
  echo "FALLO: $*"
  failures=$((failures + 1))
}
expect() { # description command...
  local what=$1
  shift
  "$@" || fail "$what"
}
# every entry under the folders given, with its type and, for files, content
snapshot() {
  find "$@" -printf '%y %p %l\n' 2>/dev/null | sort
  find "$@" -type f -exec md5sum {} + 2>/dev/null | sort
}
entry_value() { sed -n "s/^$1=//p" "$entry"; }

# Starts the desktop entry as a desktop does (GLib reads its Exec line) and
# waits for the window; echoes its window id.
launch() {
  gio launch "$entry" >/dev/null 2>&1 &
  local id=""
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name '^ORBANTE - Ejercicio 2025$' 2>/dev/null | head -n1)
    [[ -n $id ]] && break
    sleep 0.1
  done
  echo "$id"
}

# ---- 1. A fresh home: the prefix ~/.wine is made, C:\KOV\ by default -------

"$here/scripts/install.sh" >"$work/out1" 2>&1 || fail "la instalación ha fallado: $(cat "$work/out1")"
prefix=$HOME/.wine
expect "el prefijo tiene su forma mínima" \
  test "$(readlink "$prefix/dosdevices/c:")" = ../drive_c -a "$(readlink "$prefix/dosdevices/z:")" = / \
  -a -d "$prefix/drive_c/windows"
expect "Kov2025 está en C:\\KOV\\ del prefijo" cmp -s "$KOV_BUILD_DIR/src/app/Kov2025" "$prefix/drive_c/KOV/Kov2025"
expect "Kov2025 se puede ejecutar" test -x "$prefix/drive_c/KOV/Kov2025"
for size in 16 24 32 48 64 128 256; do
  icon=$HOME/.local/share/icons/hicolor/${size}x$size/apps/kov2025.png
  expect "icono de $size píxeles" test "$(identify -format %wx%h "$icon" 2>/dev/null)" = "${size}x$size"
done
expect "la entrada de escritorio es válida" desktop-file-validate "$entry"
expect "nombre en español" test "$(entry_value Name)" = "ORBANTE 2025"
expect "categorías" test "$(entry_value Categories)" = "Office;Finance;"
expect "icono" test "$(entry_value Icon)" = kov2025
expect "Exec con el mismo prefijo" \
  test "$(entry_value Exec)" = "env WINEPREFIX=$prefix $prefix/drive_c/KOV/Kov2025"

# the same again: nothing changes
before=$(snapshot "$HOME")
"$here/scripts/install.sh" >"$work/out2" 2>&1 || fail "la segunda instalación ha fallado: $(cat "$work/out2")"
expect "instalar otra vez no cambia nada" test "$before" = "$(snapshot "$HOME")"

# started from its entry: the window shows, with the class the entry names,
# and the first start takes the installation folder as the programs folder
id=$(launch)
if [[ -z $id ]]; then
  fail "la ventana de Kov2025 no ha aparecido al iniciar la entrada de escritorio"
else
  pid=$(xdotool getwindowpid "$id")
  started+=("$pid")
  class=$(xprop -id "$id" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
  expect "StartupWMClass ($(entry_value StartupWMClass)) es la clase de la ventana ($class)" \
    test "$class" = "$(entry_value StartupWMClass)"
  expect "el programa iniciado es la copia instalada" \
    test "$(readlink "/proc/$pid/exe")" = "$prefix/drive_c/KOV/Kov2025"
  expect "PathAplicacion es C:\\KOV\\ tras el primer inicio" \
    grep -q $'^PathAplicacion=C:\\\\KOV\\\\\r$' "$prefix/drive_c/windows/KOV.Ini"
  kill "$pid"
fi

# uninstalled: what the program made (KOV.Ini, DATOS) stays, nothing else
"$here/scripts/install.sh" --uninstall >/dev/null 2>&1 || fail "la desinstalación ha fallado"
left=$(find "$HOME" -printf '%P\n' | sort | tr '\n' ' ')
expect "tras desinstalar solo queda lo que hizo el programa (queda: $left)" \
  test "$left" = " .wine .wine/dosdevices .wine/dosdevices/c: .wine/dosdevices/z: .wine/drive_c .wine/drive_c/KOV .wine/drive_c/KOV/DATOS .wine/drive_c/windows .wine/drive_c/windows/KOV.Ini "

# ---- 2. An existing prefix whose path has a space, a folder on D: that ----
# ---- exists in other letter case, entries of other programs beside ours ----

export WINEPREFIX="$work/mi prefijo \$raro"
mkdir -p "$WINEPREFIX/drive_c/windows" "$WINEPREFIX/dosdevices" "$work/disco d/programas"
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s "$work/disco d" "$WINEPREFIX/dosdevices/d:"
mkdir -p "$HOME/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Otro\nExec=true\n' >"$HOME/.local/share/applications/otro.desktop"
before=$(snapshot "$HOME" "$work/disco d" "$WINEPREFIX")
"$here/scripts/install.sh" 'D:\PROGRAMAS\Orbante\' >"$work/out3" 2>&1 || fail "la instalación en D: ha fallado: $(cat "$work/out3")"
expect "Kov2025 está en la carpeta existente, sea cual sea su caja" \
  cmp -s "$KOV_BUILD_DIR/src/app/Kov2025" "$work/disco d/programas/Orbante/Kov2025"
expect "la entrada con espacios y \$ es válida" desktop-file-validate "$entry"
id=$(launch)
if [[ -z $id ]]; then
  fail "la ventana no ha aparecido desde un prefijo con espacios"
else
  pid=$(xdotool getwindowpid "$id")
  started+=("$pid")
  expect "el programa iniciado es la copia de D:" \
    test "$(readlink "/proc/$pid/exe")" = "$work/disco d/programas/Orbante/Kov2025"
  expect "con el prefijo de la entrada" \
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$pid/environ"
  kill "$pid"
  wait 2>/dev/null
  # what the program made is not the installation's
  rm -rf "$WINEPREFIX/drive_c/windows/KOV.Ini" "$work/disco d/programas/Orbante/DATOS"
fi
"$here/scripts/install.sh" --uninstall >/dev/null 2>&1 || fail "la desinstalación ha fallado"
expect "desinstalar deja todo como estaba" test "$before" = "$(snapshot "$HOME" "$work/disco d" "$WINEPREFIX")"

# ---- 3. Refusals leave the installation there is as it is ----------------------
"$here/scripts/install.sh" 'D:\Orbante' >/dev/null 2>&1 || fail "la instalación en D: ha fallado"
before=$(snapshot "$HOME" "$work/disco d" "$WINEPREFIX")
for bad in 'KOV' 'Q:\KOV\' 'C:\..\fuera' 'C:\KOV\windows\..'; do
  if "$here/scripts/install.sh" "$bad" >"$work/out4" 2>&1; then
    fail "«$bad» se ha aceptado"
  elif ! grep -q '^kov2025-install: ' "$work/out4"; then
    fail "«$bad» se rechaza sin decir por qué: $(cat "$work/out4")"
  fi
done
expect "un rechazo no toca la instalación" test "$before" = "$(snapshot "$HOME" "$work/disco d" "$WINEPREFIX")"
"$here/scripts/install.sh" --uninstall >/dev/null 2>&1 || fail "la desinstalación ha fallado"

# ---- 4. An empty folder named by WINEPREFIX becomes a prefix, as the ---------
# ---- program makes one there; --uninstall leaves the folder empty again ----

export WINEPREFIX="$work/orbante"
mkdir "$WINEPREFIX"
chmod 750 "$WINEPREFIX"
"$here/scripts/install.sh" >"$work/out5" 2>&1 || fail "la instalación en una carpeta vacía ha fallado: $(cat "$work/out5")"
expect "la carpeta vacía tiene la forma mínima de un prefijo" \
  test "$(readlink "$WINEPREFIX/dosdevices/c:")" = ../drive_c -a "$(readlink "$WINEPREFIX/dosdevices/z:")" = / \
  -a -d "$WINEPREFIX/drive_c/windows"
expect "Kov2025 está en C:\\KOV\\ de la carpeta" cmp -s "$KOV_BUILD_DIR/src/app/Kov2025" "$WINEPREFIX/drive_c/KOV/Kov2025"
"$here/scripts/install.sh" --uninstall >/dev/null 2>&1 || fail "la desinstalación ha fallado"
expect "tras desinstalar la carpeta sigue ahí, vacía y con sus permisos" \
  test -d "$WINEPREFIX" -a -z "$(ls -A "$WINEPREFIX")" -a "$(stat -c %a "$WINEPREFIX")" = 750

if ((failures)); then
  echo "$failures comprobaciones han fallado"
  exit 1
fi
echo "install_test: todo correcto"
