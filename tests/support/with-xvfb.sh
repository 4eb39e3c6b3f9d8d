#!/usr/bin/env bash
# Runs a command on a private virtual X display with the openbox window
# manager, then stops both. Usage: with-xvfb.sh COMMAND [ARG...]
set -u
for n in $(seq 90 189); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  display=":$n"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    kill -0 $xvfb_pid 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $xvfb_pid 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]] && break
  unset display
done
if [[ -z ${display:-} ]]; then
  echo "with-xvfb: no se ha podido iniciar Xvfb" >&2
  exit 1
fi
export DISPLAY=$display
unset QT_QPA_PLATFORM
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# wait until the window manager owns the screen
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$@"
rc=$?
kill $wm_pid 2>/dev/null
kill $xvfb_pid 2>/dev/null
wait 2>/dev/null
exit $rc
