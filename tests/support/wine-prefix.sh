#!/usr/bin/env bash
# The Wine prefix of a test run, kept in the build tree and made once.
#
#   wine-prefix.sh start PREFIX   makes PREFIX when it is missing (wineboot)
#                                 and starts its wineserver for the whole run
#   wine-prefix.sh stop PREFIX    stops that wineserver and every program in it
#
# Without wine "start" only says so: the tests that need it fail with the
# reason. Output of Wine goes to PREFIX.log, never to the caller's pipes (a
# server left holding them would keep CTest waiting).
set -u
action=${1:?start o stop}
prefix=${2:?falta la carpeta del prefijo}
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# no Mono or Gecko installers, no menu entries in the user's desktop
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
log=$prefix.log

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "wine-prefix: wine no está instalado (scripts/setup.sh lo instala)"
  exit 0
fi

case $action in
  start)
    wineserver -k >/dev/null 2>&1 </dev/null
    if [[ ! -f $prefix/.kov-prefix-ready ]]; then
      rm -rf "$prefix"
      started=$(date +%s%N)
      # no display: the prefix is made without windows
      if ! env -u DISPLAY wineboot -i >"$log" 2>&1 </dev/null; then
        echo "wine-prefix: wineboot ha fallado; registro en $log" >&2
        exit 1
      fi
      wineserver -w >/dev/null 2>&1 </dev/null
      touch "$prefix/.kov-prefix-ready"
      ms=$((($(date +%s%N) - started) / 1000000))
      printf 'wine-prefix: prefijo creado en %d,%03d s: %s\n' $((ms / 1000)) $((ms % 1000)) "$prefix"
    fi
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -p >>"$log" 2>&1 </dev/null
    echo "wine-prefix: wineserver en marcha para $prefix"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 </dev/null
    echo "wine-prefix: wineserver detenido"
    ;;
  *)
    echo "uso: wine-prefix.sh start|stop PREFIJO" >&2
    exit 2
    ;;
esac
