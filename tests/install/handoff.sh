#!/usr/bin/env bash
# Run as the test user: the installed quillmark on an X server of its own;
# Begin selecting, drag (100,120)-(300,260), Enter, Update. Writes to the
# system record. Usage: handoff.sh WORKDIR
set -u
W=${1:?usage: $0 workdir}
mkdir -p "$W"
cd "$W" || exit 1
: >display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
XPID=$!
trap 'kill $XPID 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 display)"
export QT_QPA_PLATFORM=xcb
wait_window() {
  local w="" i
  for i in $(seq 100); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] || { echo "no window \"$1\""; return 1; }
  sleep 0.3
}
/usr/bin/quillmark >quillmark.log 2>&1 &
QPID=$!
ok=1
wait_window "Quillmark - Rect selection" || ok=0
xdotool key Return
wait_window RectMainForm || ok=0
xdotool mousemove 100 120 mousedown 1 mousemove 150 160 mousemove 250 220 mousemove 300 260
sleep 0.1
xdotool mouseup 1
sleep 0.3
xdotool key Return
wait_window "Quillmark - Selection info" || ok=0
xdotool key alt+u
for _ in $(seq 100); do kill -0 $QPID 2>/dev/null || break; sleep 0.1; done
if kill -0 $QPID 2>/dev/null; then
  echo "quillmark did not end"
  kill $QPID
  ok=0
fi
wait $QPID || { echo "quillmark exit status $?"; ok=0; }
[ "$ok" = 1 ] || sed 's/^/  | /' quillmark.log
[ "$ok" = 1 ]
