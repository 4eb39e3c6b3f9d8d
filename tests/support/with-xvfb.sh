#!/usr/bin/env bash
# Runs a command on a private virtual X display with the openbox window
# manager, then stops both. Usage: with-xvfb.sh COMMAND [ARG...]
# Xvfb picks a free display number itself (-displayfd), so runs started at
# the same time never share a display.
set -u
workdir=$(mktemp -d "${TMPDIR:-/tmp}/kov-xvfb-XXXXXX")
cleanup() {
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts Xvfb on a free display and waits until it answers; sets DISPLAY.
start_server() {
  rm -f "$workdir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" \
    >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # the number is written once the server accepts connections
  for _ in $(seq 1 100); do
    [[ -s $workdir/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -dc '0-9' <"$workdir/display")
  [[ -n $number ]] || return 1
  export DISPLAY=":$number"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wm_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# openbox names itself on the root window before it has loaded its theme and
# fonts (seconds while the font caches are cold); a window mapped meanwhile
# is never managed, so it never shows. It is ready once a probe window gets a
# frame; a probe that gets none in two seconds is replaced by a new one.
probe_framed() {
  xmessage -title kov-xvfb-sonda -geometry +0+0 sonda >/dev/null 2>&1 &
  local probe=$! framed=1
  for _ in $(seq 1 40); do
    if xprop -name kov-xvfb-sonda _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
      framed=0
      break
    fi
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  # gone before the next probe or the command
  for _ in $(seq 1 100); do
    xprop -name kov-xvfb-sonda >/dev/null 2>&1 || break
    sleep 0.05
  done
  return $framed
}
wm_frames() {
  for _ in $(seq 1 15); do
    probe_framed && return 0
    kill -0 "$wm_pid" 2>/dev/null || return 1
  done
  return 1
}
# Starts openbox and waits until it owns the screen; starts it again if it
# gave up (on a busy machine it can fail to open a display that has just
# appeared).
start_wm() {
  for _ in 1 2 3; do
    openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 200); do
      wm_named && break
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$wm_pid" 2>/dev/null; then  # alive: no second one
      wm_named && wm_frames && return 0
      return 1
    fi
    wait "$wm_pid" 2>/dev/null
    sleep 0.3
  done
  return 1
}
# A display whose window manager cannot start is given up for a new one; the
# given-up server runs until then, so the new one takes another number.
ready=0
given_up=()
for _ in 1 2 3; do
  if start_server && start_wm; then
    ready=1
    break
  fi
  failed_display=${DISPLAY:-}
  [[ -n ${wm_pid:-} ]] && kill "$wm_pid" 2>/dev/null
  [[ -n ${xvfb_pid:-} ]] && given_up+=("$xvfb_pid")
  wm_pid="" xvfb_pid=""
done
for pid in "${given_up[@]}"; do
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
if ((!ready)); then
  echo "with-xvfb: no se ha podido iniciar Xvfb con openbox (última pantalla: ${failed_display:-ninguna})" >&2
  cat "$workdir/xvfb.log" "$workdir/openbox.log" >&2 2>/dev/null
  exit 1
fi
unset QT_QPA_PLATFORM
# a private runtime folder for the programs on this display (Qt asks for one)
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  mkdir -m 700 "$workdir/runtime"
  export XDG_RUNTIME_DIR=$workdir/runtime
fi
"$@"
rc=$?
exit $rc
