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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" >/dev/null 2>&1 &
xvfb_pid=$!
# the number is written once the server accepts connections
for _ in $(seq 1 100); do
  [[ -s $workdir/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
number=$(tr -dc '0-9' <"$workdir/display")
if [[ -z $number ]]; then
  echo "with-xvfb: no se ha podido iniciar Xvfb" >&2
  exit 1
fi
export DISPLAY=":$number"
unset QT_QPA_PLATFORM
# a private runtime folder for the programs on this display (Qt asks for one)
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  mkdir -m 700 "$workdir/runtime"
  export XDG_RUNTIME_DIR=$workdir/runtime
fi
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# wait until the window manager owns the screen
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$@"
rc=$?
exit $rc
