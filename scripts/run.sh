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
shot="$here/build/Kov2025-captura.png"
echo "No hay pantalla disponible (DISPLAY vacío o inaccesible)."
echo "Se inicia Kov2025 en una pantalla virtual (Xvfb) y se guarda una captura."
"$here/tests/support/with-xvfb.sh" bash -c '
  "$1" & pid=$!
  for _ in $(seq 1 100); do
    xdotool search --name "ORBANTE" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
  import -window root "$2"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null; true' _ "$exe" "$shot"
echo "Captura guardada en: $shot"
