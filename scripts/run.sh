#!/usr/bin/env bash
# Installs what is missing, builds and starts Kov2025. Without a display it
# starts the program on a virtual display and saves a screenshot.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
exe="$here/build/src/app/Kov2025"
if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$exe"
fi
shot="${KOV_SCREENSHOT:-$here/build/Kov2025-captura.png}"
echo "No hay pantalla disponible (DISPLAY vacío o inaccesible)."
echo "Se inicia Kov2025 en una pantalla virtual (Xvfb) y se guarda una captura."
"$here/tests/support/with-xvfb.sh" bash -c '
  "$1" & pid=$!
  id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^ORBANTE - Ejercicio" 2>/dev/null | head -n1) && [[ -n $id ]] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $id ]]; then
    echo "Kov2025 no ha mostrado su ventana." >&2
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
    exit 1
  fi
  sleep 1  # let the window manager finish the frame and the pictures paint
  import -window "$id" -frame "$2"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null; true' _ "$exe" "$shot"
echo "Captura guardada en: $shot"
