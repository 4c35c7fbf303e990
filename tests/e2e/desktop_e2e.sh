#!/usr/bin/env bash
# End to end on a full desktop: the real quillmark in a headless session of
# KDE Plasma's compositor (KWin) or GNOME Shell (tests/e2e/desktop_session.sh),
# its picture of the screen from that desktop's own portal, driven as a
# person would: start, Begin selecting, a drag, Enter, Update; the record
# holds the rectangle and the screen's size, and the frozen copy is the
# portal's picture of the screen before quillmark came, pixel for pixel.
# Input goes through what each compositor offers a test: KWin's fake input
# (kwin_fake_input), mutter's remote desktop interface (mutter_input.py).
# Windows are followed through a watcher inside the compositor that writes
# the focused window to its log; pictures come from the portal.
# Usage: desktop_e2e.sh kde|gnome PATH/TO/quillmark PATH/TO/kwin_fake_input
# Exits 77, saying why, when the desktop's session cannot be set up here.
# With QM_E2E_SHOTS=DIR the screenshots are kept in DIR.
set -u

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/common.sh"

# ---- outside: the session, as its user
if [ "${QM_DESK_INNER:-}" != 1 ]; then
  DESKTOP=${1:?usage: $0 kde|gnome path/to/quillmark path/to/kwin_fake_input}
  QM=$(readlink -f "${2:?usage: $0 kde|gnome path/to/quillmark path/to/kwin_fake_input}")
  FI=$(readlink -f "${3:?usage: $0 kde|gnome path/to/quillmark path/to/kwin_fake_input}")
  for tool in compare convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $DESKTOP end-to-end: $tool is not installed (see scripts/deps)" >&2; exit 77; }
  done
  /usr/bin/python3 -c 'import dbus, gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' \
    2>/dev/null || { echo "SKIP: $DESKTOP end-to-end: python3-dbus, python3-gi and GTK 3's bindings are needed" >&2; exit 77; }
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "SKIP: $DESKTOP end-to-end: Qt's wayland platform is not installed (qt6-wayland)" >&2; exit 77; }
  RESULTS=$(mktemp -d /tmp/quillmark-desk-e2e.XXXXXX)
  trap 'rm -rf "$RESULTS"' EXIT
  # The session's user may not reach the build or source tree (a clone in
  # root's home): it runs copies of the programs and scripts.
  STAGE=$RESULTS/stage
  mkdir "$STAGE"
  cp "$QM" "$STAGE/quillmark" && cp "$FI" "$STAGE/kwin_fake_input" &&
    cp "$HERE/desktop_e2e.sh" "$HERE/desktop_session.sh" "$HERE/common.sh" "$HERE/mutter_input.py" \
      "$HERE/portal_shot.py" "$HERE/backdrop.py" "$STAGE/" ||
    { echo "FAIL: cannot copy the programs for the session's user"; exit 1; }
  chmod 755 "$RESULTS"
  chmod -R a+rX "$STAGE"
  [ -n "${QM_E2E_SHOTS:-}" ] && mkdir -p "$QM_E2E_SHOTS" && chmod 777 "$QM_E2E_SHOTS"
  export QM_DESK_INNER=1 QM_DESK_QM=$STAGE/quillmark QM_DESK_DESKTOP=$DESKTOP QM_DESK_HERE=$STAGE
  export QM_DESKTOP_INPUT=$STAGE/kwin_fake_input
  start=$SECONDS
  bash "$STAGE/desktop_session.sh" "$DESKTOP" -- bash "$STAGE/desktop_e2e.sh" | tee "$RESULTS/out"
  st=${PIPESTATUS[0]}
  case $st in
  0) echo "$DESKTOP end-to-end: passed ($((SECONDS - start)) s)" ;;
  77) echo "SKIP: $DESKTOP end-to-end: $(sed -n 's/^SKIP: //p' "$RESULTS/out" | head -1)" >&2 ;;
  *) echo "$DESKTOP end-to-end: FAILED"; st=1 ;;
  esac
  exit $st
fi

# ---- inside the session, as its user
QM=$QM_DESK_QM
HERE=$QM_DESK_HERE
MODE=$QM_DESK_DESKTOP
begin_in_wayland_session
W=1280
H=800

# The focused window as the compositor's watcher last wrote it:
# "TITLE|FULLSCREEN|X,Y,W,H", or "-".
focus_now() { sed -n 's/.*QMWIN focus //p' "$QM_WINDOW_LOG" | tail -1; }
focused() { # title [state: the rest of the line]
  local now
  now=$(focus_now)
  case $now in "$1|${2:-}"*) return 0 ;; esac
  return 1
}
# Waits until the window has the keyboard focus.
window() { # title [state]
  wait_for 30 focused "$@" || return 1
  sleep 0.3 # the toolkit sees the focus a moment after the compositor
}
diagnose() {
  echo "  focus: $(focus_now)"
  kill -0 "$QPID" 2>/dev/null && echo "  quillmark runs" || echo "  quillmark ended"
  sed 's/^/  | /' "$WORK/out"
  shot "failed-$(date +%s%N)"
}
# The portal's picture of the screen.
portal_shot() { # file
  /usr/bin/python3 "$HERE/portal_shot.py" "$1" 2>"$WORK/shot.err" ||
    { fail "no picture from the portal: $(cat "$WORK/shot.err")"; return 1; }
}
shot() {
  [ -n "${QM_E2E_SHOTS:-}" ] || return 0
  portal_shot "$QM_E2E_SHOTS/$MODE-$1.png"
}
# The input helper: commands as kwin_fake_input takes them.
input() {
  echo "$*" >&7
  local reply
  read -r -t 10 reply <&8 && [ "$reply" = ok ] || fail "the input helper did not take \"$*\""
}
KEY_ESC=1 KEY_ENTER=28 KEY_LEFTALT=56 KEY_U=22
key() { # code...: pressed in order, released in reverse
  local k
  for k in "$@"; do input press "$k"; done
  for ((k = $#; k > 0; k--)); do input release "${!k}"; done
  sleep 0.1
}
drag() { # x0 y0 x1 y1
  input move "$1" "$2"
  sleep 0.1
  input down
  input move $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.1
  input move "$3" "$4"
  sleep 0.1
  input up
  sleep 0.3
}
# The pointer stays here while pictures are compared; its sprite (drawn into
# the portal's picture, and again over the frozen copy) is masked out.
PARK_X=1200 PARK_Y=720
masked() { # in out
  convert "$1" -fill black -draw "rectangle $((PARK_X - 40)),$((PARK_Y - 40)) $((PARK_X + 64)),$((PARK_Y + 64))" \
    "PNG24:$2"
}
# The screen, as the portal shows it, becomes EXPECTED within a few seconds
# (a loaded machine paints late).
screen_becomes() { # expected shot message
  local end=$(($(date +%s%3N) + 20000)) diff
  masked "$1" "$WORK/want.png"
  while :; do
    portal_shot "$2" || return 1
    masked "$2" "$WORK/got.png"
    diff=$(compare -metric AE "$WORK/want.png" "$WORK/got.png" null: 2>&1)
    [ "$diff" = 0 ] && return 0
    [ "$(date +%s%3N)" -ge "$end" ] && break
    sleep 0.3
  done
  fail "$3 ($diff pixels differ)"
}

mkfifo "$WORK/in.in" "$WORK/in.out"
if [ "$MODE" = kde ]; then
  "$QM_DESKTOP_INPUT" <"$WORK/in.in" >"$WORK/in.out" 2>"$WORK/in.err" &
else
  /usr/bin/python3 "$HERE/mutter_input.py" <"$WORK/in.in" >"$WORK/in.out" 2>"$WORK/in.err" &
fi
PIDS+=($!)
exec 7>"$WORK/in.in" 8<"$WORK/in.out"
read -r -t 30 ready <&8 && [ "$ready" = ready ] ||
  { echo "SKIP: no input for the test in the $MODE session: $(cat "$WORK/in.err")"; exit 77; }

if [ "$MODE" = gnome ]; then
  # GNOME starts in the overview; Escape leaves it, as a user would.
  if grep -q 'QMWIN started overview=true' "$QM_WINDOW_LOG"; then
    key $KEY_ESC
    wait_for 30 grep -q 'QMWIN overview hidden' "$QM_WINDOW_LOG" ||
      { echo "FAIL [$MODE]: Escape did not leave the overview"; exit 1; }
  fi
fi

# A picture as the desktop's background, so that the frozen copy has
# something to be compared by.
convert -size ${W}x$H gradient:'#203080'-'#c08020' -fill '#e0e040' -draw 'rectangle 200,150 420,310' \
  -fill '#30c060' -draw 'circle 700,500 760,560' -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD \
  "PNG24:$WORK/bg.png"
/usr/bin/python3 "$HERE/backdrop.py" "$WORK/bg.png" >"$WORK/backdrop.log" 2>&1 &
PIDS+=($!)
window qm-backdrop "true|0,0,$W,$H" ||
  { echo "FAIL [$MODE]: the backdrop is not shown full-screen (focus: $(focus_now))"; cat "$WORK/backdrop.log"; exit 1; }
input move $PARK_X $PARK_Y
screen_becomes "$WORK/bg.png" "$WORK/before.png" "the backdrop is not on the screen" || exit 1

# Start, Begin selecting, drag, Enter, Update.
REG="$WORK/update.reg"
BRIVO_REGISTRY="$REG" "$QM" >"$WORK/out" 2>&1 &
QPID=$!
PIDS+=($QPID)
flow() {
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  shot start-dialog
  # GNOME leaves the frame to the program: the dialog draws its own caption
  # over its 169 x 46 client, not the toolkit's frame.
  if [ "$MODE" = gnome ]; then
    case $(focus_now) in
    "Quillmark - Rect selection|false|"*,169,64) ;;
    *) fail "the start dialog is not its client under a caption of its own: $(focus_now)" ;;
    esac
  fi
  key $KEY_ENTER
  window RectMainForm "true|0,0,$W,$H" || { fail "no full-screen selection window"; diagnose; return; }
  screen_becomes "$WORK/before.png" "$WORK/frozen.png" "the frozen copy is not the portal's picture of the screen"
  shot frozen
  drag 100 120 300 260
  shot selection
  key $KEY_ENTER
  window "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  shot info
  key $KEY_LEFTALT $KEY_U
  expect_exit_0 update
  record_has '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"' \
    "\"sx\"=\"$W\"" "\"sy\"=\"$H\"" '"updated"="1"'
}
flow
[ "$FAILED" -eq 0 ] || exit 1
exit 0
