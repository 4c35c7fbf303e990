#!/usr/bin/env bash
# End to end in a Wayland session: the real quillmark under a headless sway
# (tests/e2e/wayland_session.sh), its picture of the screen from the desktop
# portal, driven as a person would with the pointer (swaymsg seat cursor) and
# the keyboard (wtype). The real portal (xdg-desktop-portal with its wlroots
# back end) and a stand-in portal (fake_portal.py) for the answers a real
# one cannot be made to give here: refusal, failure, silence, and global
# shortcuts, which the wlroots back end does not offer.
# Usage: quillmark_wayland_e2e.sh PATH/TO/quillmark PATH/TO/virtual_pointer [PATH/TO/frame_callback_delay.so]
# With QM_E2E_SHOTS=DIR the screenshots are kept in DIR. With the preload, the
# group "race" runs the start dialog's Exit and the Update flow
# QM_WL_RACE_RUNS times each (5 unless told) with every frame callback's
# destruction delayed (frame_callback_delay.c): no run may abort or lose the
# record. QM_WL_GROUPS=race QM_WL_RACE_RUNS=40 runs only that, 40 times.
set -u

HERE=$(cd "$(dirname "$0")" && pwd)
QM=$(readlink -f "${1:?usage: $0 path/to/quillmark path/to/virtual_pointer}")
VP=$(readlink -f "${2:?usage: $0 path/to/quillmark path/to/virtual_pointer}")
DELAY=${3:+$(readlink -f "$3")}
SESSION="$HERE/wayland_session.sh"
. "$HERE/common.sh"

# ---- outside: one session per group of scenarios
if [ "${QM_WL_INNER:-}" != 1 ]; then
  for tool in sway swaymsg grim wtype pipewire dbus-run-session compare convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (see scripts/deps)"; exit 77; }
  done
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
    { echo "SKIP: python3-dbus and python3-gi are needed for the stand-in portal"; exit 77; }
  [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "SKIP: Qt's wayland platform is not installed (qt6-wayland)"; exit 77; }
  RESULTS=$(mktemp -d /tmp/quillmark-wl-e2e.XXXXXX)
  chmod 777 "$RESULTS" # written by the session's user
  trap 'rm -rf "$RESULTS"' EXIT
  # The session's user may not reach the build or source tree (a clone in
  # root's home): it runs copies of the programs and scripts.
  STAGE=$RESULTS/stage
  mkdir "$STAGE"
  cp "$QM" "$STAGE/quillmark" && cp "$VP" "$STAGE/virtual_pointer" &&
    { [ -z "$DELAY" ] || cp "$DELAY" "$STAGE/frame_callback_delay.so"; } &&
    cp "$HERE/quillmark_wayland_e2e.sh" "$HERE/wayland_session.sh" "$HERE/common.sh" "$HERE/fake_portal.py" \
      "$STAGE/" ||
    { echo "FAIL: cannot copy the programs for the session's user"; exit 1; }
  chmod -R a+rX "$STAGE"
  QM=$STAGE/quillmark VP=$STAGE/virtual_pointer HERE=$STAGE SESSION=$STAGE/wayland_session.sh
  DELAY=${DELAY:+$STAGE/frame_callback_delay.so}
  export QM_WL_INNER=1 QM_WL_QM="$QM" QM_WL_VP="$VP" QM_WL_DELAY="$DELAY" QM_WL_RESULTS="$RESULTS"
  [ -n "${QM_E2E_SHOTS:-}" ] && mkdir -p "$QM_E2E_SHOTS" && chmod 777 "$QM_E2E_SHOTS"
  overall=0
  ran=0
  for group in ${QM_WL_GROUPS:-real scale2 scale15 two fake race}; do
    echo "== $group"
    case $group in
    real | race) args=() ;;
    scale2) args=(--scale 2) ;;
    scale15) args=(--scale 1.5) ;;
    two) args=(--second 800x600) ;;
    fake) args=(--no-portal) ;;
    esac
    QM_WL_GROUP=$group bash "$SESSION" "${args[@]}" -- bash "$HERE/quillmark_wayland_e2e.sh" "$QM" "$VP"
    st=$?
    case $st in
    0) ran=1 ;;
    77) echo "  (skipped)" ;;
    *) overall=1 ;;
    esac
  done
  if [ "$overall" -ne 0 ]; then
    echo "wayland end-to-end: FAILED"
    exit 1
  fi
  [ "$ran" = 1 ] || exit 77
  echo "wayland end-to-end: passed"
  exit 0
fi

# ---- inside the session, as its user
QM=$QM_WL_QM
VP=$QM_WL_VP
MODE=$QM_WL_GROUP
begin_in_wayland_session

# The windows of programs: "name|focused|fullscreen|x,y,w,h|visible|urgent"
# per line.
windows() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    if n.get("type") in ("con", "floating_con") and n.get("pid"):
        r = n["rect"]
        print("%s|%s|%s|%d,%d,%d,%d|%s|%s" % (n.get("name"), n.get("focused"), n.get("fullscreen_mode"),
              r["x"], r["y"], r["width"], r["height"], n.get("visible"), n.get("urgent")))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
shown() { windows | grep -q "^$1|.*|True|[^|]*\$"; }
focused() { windows | grep -q "^$1|True|"; }
gone() { ! shown "$1"; }
nothing_focused() { ! windows | grep -q '|True|'; }
rect_of() { windows | grep "^$1|" | head -1 | cut -d'|' -f4; }
# Waits until the window is shown and has the keyboard focus.
window() {
  wait_for 30 focused "$1" || return 1
  sleep 0.3 # the toolkit sees the focus a moment after the compositor
}
# A dialog over the full-screen frozen screen: sway (1.7) shows it above but
# leaves the keyboard with the full-screen window, so the test clicks it into
# focus as a person would.
dialog() {
  wait_for 30 shown "$1" || return 1
  focused "$1" || swaymsg -q "[title=\"^$1\$\"] focus"
  window "$1"
}
# Brought to the front as far as the compositor lets a program: focused, or
# marked as asking for attention (sway's default for activation requests).
called() { windows | grep -q -E "^$1\|(True\|.*|.*\|True)\$"; }
diagnose() {
  echo "  windows:"
  windows | sed 's/^/    /'
  kill -0 "$QPID" 2>/dev/null && echo "  quillmark runs" || echo "  quillmark ended"
  sed 's/^/  | /' "$WORK/out"
  [ -f "$WORK/portal.log" ] && sed 's/^/  portal| /' "$WORK/portal.log"
  shot "failed-$(date +%s%N)"
}
shot() {
  [ -n "${QM_E2E_SHOTS:-}" ] || return 0
  grim "$QM_E2E_SHOTS/$MODE-$1.png" 2>/dev/null
}
key() { wtype "$@"; sleep 0.1; }
# The pointer, through the virtual pointer device, in layout coordinates.
pointer() {
  echo "$*" >&7
  local reply
  read -r -t 5 reply <&8 && [ "$reply" = ok ] || fail "the virtual pointer did not take \"$*\""
}
drag() { # x0 y0 x1 y1 in a layout of LAYOUT_W x LAYOUT_H
  pointer move "$1" "$2" "$LAYOUT_W" "$LAYOUT_H"
  sleep 0.1
  pointer down
  pointer move $((($1 + $3) / 2)) $((($2 + $4) / 2)) "$LAYOUT_W" "$LAYOUT_H"
  sleep 0.1
  pointer move "$3" "$4" "$LAYOUT_W" "$LAYOUT_H"
  sleep 0.1
  pointer up
  sleep 0.3
}
# A picture on the desktop's background, so that the frozen copy has
# something to be compared by.
background() {
  convert -size 1024x768 gradient:'#203080'-'#c08020' -fill '#e0e040' -draw 'rectangle 200,150 420,310' \
    -fill '#30c060' -draw 'circle 700,500 760,560' -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD \
    "PNG24:$WORK/bg.png"
  swaymsg -q output '*' bg "$WORK/bg.png" stretch
  sleep 0.5
}
same() { # a b: pixel for pixel
  local diff
  diff=$(compare -metric AE "$1" "$2" null: 2>&1)
  [ "$diff" = 0 ] || { fail "$3 ($diff pixels differ)"; return 1; }
}
# The screen (grim's picture, kept in SHOT; of OUTPUT alone if given)
# becomes EXPECTED within a few seconds: a loaded machine paints late.
screen_becomes() { # expected shot message [output]
  local end=$(($(date +%s%3N) + 10000))
  while :; do
    grim ${4:+-o "$4"} "$2"
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ] && return 0
    [ "$(date +%s%3N)" -ge "$end" ] && break
    sleep 0.3
  done
  same "$1" "$2" "$3"
}
start_fake_portal() {
  : >"$WORK/portal.log"
  /usr/bin/python3 "$HERE/fake_portal.py" --log "$WORK/portal.log" "$@" 2>"$WORK/portal.err" &
  PORTAL_PID=$!
  PIDS+=($PORTAL_PID)
  wait_for 10 grep -q ready "$WORK/portal.log" || { fail "the stand-in portal did not start"; cat "$WORK/portal.err"; }
}
stop_fake_portal() {
  kill "$PORTAL_PID" 2>/dev/null
  wait "$PORTAL_PID" 2>/dev/null
  PORTAL_PID=
}

# Start, Begin selecting, drag, Enter, Update: the record holds the dragged
# rectangle and the output's size; the frozen copy is grim's picture of the
# screen before quillmark came, pixel for pixel. SCALE: the output's scale.
scenario_update() {
  local scale=$1
  background
  grim "$WORK/before.png"
  launch update
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  shot start-dialog
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  screen_becomes "$WORK/before.png" "$WORK/frozen.png" "the frozen copy is not the screen as it was"
  shot frozen
  local rect
  rect=$(rect_of RectMainForm)
  [ "$rect" = "0,0,$((1024 / scale)),$((768 / scale))" ] ||
    fail "selection window at $rect, not on the whole output"
  # Layout coordinates: the output's device pixels divided by its scale.
  drag $((100 / scale)) $((120 / scale)) $((300 / scale)) $((260 / scale))
  shot selection
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  shot info
  key -M alt u -m alt
  expect_exit_0 update
  record_has '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"' \
    '"sx"="1024"' '"sy"="768"' '"updated"="1"'
}

# A fractional scale (1.5): the frozen copy fills the output at its device
# size, and the rectangle and size handed over are in device pixels. Neither
# Qt 6.4 nor sway 1.7 knows fractional scales: the toolkit draws at 2 and the
# compositor reduces that, so the copy is compared with a tolerance.
scenario_fractional() {
  background
  grim "$WORK/before.png"
  launch fractional
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  local differ end=$(($(date +%s%3N) + 10000))
  while :; do
    grim "$WORK/frozen.png"
    differ=$(compare -metric AE -fuzz 10% "$WORK/before.png" "$WORK/frozen.png" null: 2>&1)
    [ "${differ%%.*}" -lt 10000 ] 2>/dev/null && break
    [ "$(date +%s%3N)" -ge "$end" ] && { fail "the frozen copy is not the screen as it was ($differ pixels differ)"; break; }
    sleep 0.3
  done
  shot frozen
  # Layout coordinates: 682 x 512 logical pixels.
  drag 67 80 200 173
  shot selection
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  key -M alt u -m alt
  expect_exit_0 fractional
  [ -n "${QM_E2E_SHOTS:-}" ] && cp "$REG" "$QM_E2E_SHOTS/fractional.reg"
  record_has '"sx"="1024"' '"sy"="768"' '"updated"="1"'
  # The device pixels under the layout's: within a pixel or two.
  local name want got
  for name in lx:100 tp:120 rx:301 bt:260; do
    want=${name#*:}
    got=$(tr -d '\r' <"$REG" 2>/dev/null | sed -n "s/^\"${name%:*}\"=\"\(-\?[0-9]*\)\"\$/\1/p")
    [ -n "$got" ] && [ $((got - want)) -le 2 ] && [ $((want - got)) -le 2 ] ||
      fail "record's ${name%:*} is '$got', not about $want"
  done
}

# Two outputs: the portal photographs both, the tool freezes and hands over
# the one the user works on, here the second, which has the focus.
scenario_second_output() {
  background
  convert -size 800x600 gradient:'#802040'-'#20c0a0' -fill '#f0f0f0' -draw 'rectangle 50,60 250,200' \
    -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD "PNG24:$WORK/bg2.png"
  swaymsg -q output HEADLESS-2 bg "$WORK/bg2.png" stretch
  swaymsg -q focus output HEADLESS-2
  sleep 0.5
  grim -o HEADLESS-2 "$WORK/before2.png"
  launch second
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  local rect
  rect=$(rect_of "Quillmark - Rect selection")
  [ "${rect%%,*}" -ge 1024 ] || fail "the start dialog is at $rect, not on the focused second output"
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  rect=$(rect_of RectMainForm)
  [ "$rect" = "1024,0,800,600" ] || fail "selection window at $rect, not on the whole second output"
  screen_becomes "$WORK/before2.png" "$WORK/frozen2.png" \
    "the frozen copy is not the second output as it was" HEADLESS-2
  shot frozen
  drag $((1024 + 100)) 120 $((1024 + 300)) 260
  shot selection
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  key -M alt u -m alt
  expect_exit_0 "update on the second output"
  record_has '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"' \
    '"sx"="800"' '"sy"="600"' '"updated"="1"'
}

# Hide; `quillmark --recall` and a second start bring the start dialog back
# to the front; Begin selecting shows a fresh copy; Exit writes nothing.
scenario_hide_recall() {
  launch hide
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  key -M alt h -m alt
  window "Quillmark - Rect selection" || { fail "no start dialog after Hide"; diagnose; return; }
  wait_for 3 gone RectMainForm || fail "selection window still shown after Hide"
  local second st ws=2
  for second in --recall ""; do
    # Away to an empty workspace: the dialog is no longer in front.
    swaymsg -q workspace $ws
    ws=$((ws + 1))
    wait_for 3 nothing_focused
    timeout 10 "$QM" $second >"$WORK/second.out" 2>&1
    st=$?
    [ "$st" -eq 0 ] || { fail "quillmark $second while one runs: status $st"; cat "$WORK/second.out"; }
    wait_for 5 called "Quillmark - Rect selection" ||
      { fail "quillmark $second did not call the start dialog to the front"; diagnose; }
  done
  kill -0 "$QPID" 2>/dev/null || fail "the running quillmark ended on a recall"
  # The screen changes while the tool waits: the next copy shows it.
  swaymsg -q output '*' bg '#40a0a0' solid_color
  sleep 0.5
  window "Quillmark - Rect selection" || { fail "the start dialog lost the focus"; diagnose; return; }
  # What the next copy is to show: the new background, and no dialog.
  convert -size 1024x768 xc:'#40a0a0' "PNG24:$WORK/changed.png"
  key -k Return
  window RectMainForm || { fail "no selection window after the recall"; diagnose; return; }
  screen_becomes "$WORK/changed.png" "$WORK/recalled.png" \
    "the copy after the recall is not the screen of that moment without the dialog"
  shot recalled
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog after the recall"; diagnose; return; }
  key -M alt x -m alt
  expect_exit_0 "exit after the recall"
  [ ! -e "$REG" ] || fail "Exit wrote the record"
}

scenario_exit_first() {
  launch exitfirst
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  key -M alt x -m alt
  expect_exit_0 "exit in the first dialog"
  [ ! -e "$REG" ] || fail "Exit in the first dialog wrote the record"
}

# A portal that refuses, fails, stays silent or is not there: an error box
# (its texts are checked by the platform tests), then the tool goes on (selection window, Enter,
# Exit) with status 0.
scenario_portal_error() {
  local how=$1
  [ "$how" = none ] || start_fake_portal --screenshot "$how"
  QUILLMARK_PORTAL_TIMEOUT_MS=1500 launch "error-$how"
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  key -k Return
  window "Brivo - Kestrune/Quillmark" || { fail "no error box when the portal is $how"; diagnose; return; }
  shot "error-$how"
  key -k Return
  window RectMainForm || { fail "no selection window after the error ($how)"; diagnose; return; }
  key -k Return
  dialog "Quillmark - Selection info" || { fail "tool not usable after the error ($how)"; diagnose; return; }
  key -M alt x -m alt
  expect_exit_0 "exit after a portal that is $how"
  [ "$how" = none ] || stop_fake_portal
}

# The stand-in hands over a picture: it becomes the frozen copy, and its
# file is gone afterwards.
scenario_portal_picture() {
  convert -size 1024x768 gradient:'#102030'-'#f0e0d0' -fill '#ff0000' -draw 'rectangle 10,10 60,40' \
    -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD "PNG24:$WORK/given.png"
  start_fake_portal --screenshot "grant:$WORK/given.png"
  launch picture
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  screen_becomes "$WORK/given.png" "$WORK/frozen.png" "the frozen copy is not the portal's picture"
  local pic
  pic=$(sed -n 's/^picture //p' "$WORK/portal.log" | head -1)
  [ -n "$pic" ] && [ ! -e "$pic" ] || fail "the portal's picture file $pic was not removed"
  grep -q "Screenshot interactive=False" "$WORK/portal.log" || fail "the screenshot was not asked for without interaction"
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  key -M alt x -m alt
  expect_exit_0 "exit after the portal's picture"
  stop_fake_portal
}

# Alt+Shift+F12 as a global shortcut of the portal: bound while the start
# dialog is up; its activation brings the dialog to the front.
scenario_shortcut() {
  start_fake_portal --screenshot "grant:$WORK/given.png" --shortcuts
  launch shortcut
  window "Quillmark - Rect selection" || { fail "no start dialog"; diagnose; return; }
  wait_for 5 grep -q "BindShortcuts True .* trigger=ALT+SHIFT+F12" "$WORK/portal.log" ||
    { fail "Alt+Shift+F12 was not bound as a global shortcut"; diagnose; }
  local id
  id=$(sed -n 's/^BindShortcuts True \([^ ]*\) .*/\1/p' "$WORK/portal.log" | head -1)
  swaymsg -q workspace 2
  wait_for 3 nothing_focused
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.quillmark.TestPortal.Activate string:"$id" >/dev/null
  wait_for 5 called "Quillmark - Rect selection" ||
    { fail "the shortcut did not call the start dialog to the front"; diagnose; }
  window "Quillmark - Rect selection" || { fail "the start dialog lost the focus"; diagnose; return; }
  # Selecting: the shortcut does nothing then.
  key -k Return
  window RectMainForm || { fail "no selection window"; diagnose; return; }
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.quillmark.TestPortal.Activate string:"$id" >/dev/null
  sleep 0.3
  focused RectMainForm || fail "the shortcut acted while selecting"
  key -k Return
  dialog "Quillmark - Selection info" || { fail "no info dialog"; diagnose; return; }
  key -M alt x -m alt
  expect_exit_0 "exit after the shortcut"
  stop_fake_portal
}

# A keyboard that stays (each wtype adds one for its own run, and a key it
# sends before the toolkit has taken up the new keyboard is lost) and a
# pointer.
wtype -s 2000000000 &
PIDS+=($!)
mkfifo "$WORK/vp.in" "$WORK/vp.out"
"$VP" <"$WORK/vp.in" >"$WORK/vp.out" 2>"$WORK/vp.err" &
PIDS+=($!)
exec 7>"$WORK/vp.in" 8<"$WORK/vp.out"
read -r -t 10 ready <&8 && [ "$ready" = ready ] ||
  { echo "SKIP: no virtual pointer in the session: $(cat "$WORK/vp.err")"; exit 77; }
LAYOUT_W=1024
LAYOUT_H=768
[ "$MODE" = scale2 ] && LAYOUT_W=512 LAYOUT_H=384
[ "$MODE" = scale15 ] && LAYOUT_W=682 LAYOUT_H=512
[ "$MODE" = two ] && LAYOUT_W=1824

# Whatever a failed scenario left running goes before the next one.
run() {
  "$@"
  if kill -0 "${QPID:-0}" 2>/dev/null; then
    kill "$QPID" 2>/dev/null
    wait "$QPID" 2>/dev/null
  fi
  [ -n "${PORTAL_PID:-}" ] && stop_fake_portal
  PORTAL_PID=
  swaymsg -q workspace 1
}

# The start dialog's Exit and the Update flow, RUNS times each, with every
# frame callback's destruction delayed: a window hidden while the toolkit's
# event thread handles its frame callback then aborts the program nearly
# every time. Each run ends with status 0, and each Update with the record.
race() {
  local sanitizer runs=${QM_WL_RACE_RUNS:-5} i failed_before begun
  # A sanitizer's runtime has to come first among the libraries.
  sanitizer=$(ldd "$QM_WL_QM" | sed -n 's/^[[:space:]]*lib[at]san\.so[^ ]* => \([^ ]*\).*/\1/p' | head -1)
  printf '#!/bin/sh\nQT_LOGGING_RULES=quillmark.frames.debug=true LD_PRELOAD="%s" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec "%s" "$@"\n' \
    "${sanitizer:+$sanitizer }$QM_WL_DELAY" "$QM_WL_QM" >"$WORK/quillmark-delayed"
  chmod +x "$WORK/quillmark-delayed"
  QM=$WORK/quillmark-delayed
  begun=$(date +%s)
  for what in ${QM_WL_RACE_FLOWS:-exit_first update}; do
    local good=0
    for i in $(seq "$runs"); do
      rm -f "$WORK"/*.reg
      failed_before=$FAILED
      FAILED=0
      if [ "$what" = update ]; then run scenario_update 1; else run scenario_exit_first; fi
      [ "$FAILED" -eq 0 ] && good=$((good + 1))
      [ "$failed_before" -eq 0 ] || FAILED=1
    done
    echo "  [$MODE] $what with delayed frame callbacks: $good of $runs ended well"
  done
  echo "  [$MODE] $((2 * runs)) runs in $(($(date +%s) - begun)) s"
  QM=$QM_WL_QM
}

case $MODE in
real)
  # Platform choice and the display check.
  env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=no-such-display "$QM" >"$WORK/out" 2>"$WORK/err"
  st=$?
  [ "$st" -eq 1 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "Wayland display" "$WORK/err" ||
    { fail "without a compositor: status $st"; cat "$WORK/err"; }
  run scenario_exit_first
  run scenario_update 1
  run scenario_hide_recall
  ;;
scale2)
  run scenario_update 2
  ;;
scale15)
  run scenario_fractional
  ;;
two)
  run scenario_second_output
  ;;
race)
  [ -n "${QM_WL_DELAY:-}" ] || { echo "SKIP: no frame callback preload given"; exit 77; }
  race
  ;;
fake)
  for how in none refuse fail silent; do
    run scenario_portal_error $how
  done
  run scenario_portal_picture
  run scenario_shortcut
  ;;
esac
[ "$FAILED" -eq 0 ] || exit 1
exit 0
