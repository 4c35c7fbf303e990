#!/usr/bin/env bash
# End to end: the real quillmark on an X server of its own (Xvfb), once with
# no window manager and once under openbox, driven by xdotool as a person
# would drive it. Usage: quillmark_e2e.sh PATH/TO/quillmark
# With QM_E2E_SHOTS=DIR the screenshots of each run are kept in DIR; with
# QM_E2E_ONLY="scenario_a scenario_b" only those scenarios run.
# The run under openbox also asks Qt for a scaled desktop.
set -u

QM=${1:?usage: $0 path/to/quillmark}
SCREEN_W=1024
SCREEN_H=768
KEY='Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark'

for tool in Xvfb xdotool xwininfo xprop xmessage xrandr compare convert import openbox flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (see scripts/deps)"
    exit 77
  fi
done

. "$(dirname "$0")/common.sh"

WORK=$(mktemp -d /tmp/quillmark-e2e.XXXXXX)
PIDS=()
FAILED=0
cleanup() {
  stop_pids
  rm -rf "$WORK"
}
trap cleanup EXIT
# quillmark runs once per user and meets a second start in XDG_RUNTIME_DIR:
# a folder of this run's own keeps it apart from other runs.
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"

suppress_toolkit_leaks libX11.so libxcb
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR WAYLAND_DISPLAY

note() { echo "  [$MODE] $*"; }

# X servers that other runs on this machine start at the same moment once left
# a fresh server without its display: ours start one at a time, under a lock
# all runs share (the servers themselves do not inherit it), and a server
# that still does not come up fails the run.
start_x() {
  local rc=0
  exec {XLOCK}>>/tmp/quillmark-e2e-x.lock
  flock "$XLOCK"
  try_start_x "$@" || rc=$?
  exec {XLOCK}>&-
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: [$MODE] the X server or openbox did not come up"
    [ -n "${DISPLAY:-}" ] && sed 's/^/  | /' "$WORK/openbox.log" 2>/dev/null
    exit 1
  fi
}

try_start_x() {
  local fd="$WORK/display.$MODE" depth=${1:-24}
  : >"$fd"
  : >"$WORK/openbox.log"
  # -noreset: the monitor layout that xrandr sets outlives the xrandr client.
  Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x$depth" -nolisten tcp -noreset \
    3>"$fd" 2>/dev/null {XLOCK}>&- &
  PIDS+=($!)
  wait_for 30 test -s "$fd" || return 1
  export DISPLAY=":$(head -1 "$fd")"
  wait_for 10 sh -c 'xprop -root >/dev/null 2>&1' || return 1
  if [ "$MODE" = openbox ]; then
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 </dev/null {XLOCK}>&- &
    PIDS+=($!)
    wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
      return 1
  fi
}

stop_x() {
  stop_pids
  PIDS=()
}

# Window id of the visible window with exactly that title, waiting for it
# and then for it to have the keyboard focus (it takes it when it opens).
# xdotool gives up when a window it looks at goes meanwhile (a dialog that
# closes): the search is repeated until the time is up.
search() {
  local w="" end=$(($(date +%s%3N) + 30000))
  while [ -z "$w" ] && [ "$(date +%s%3N)" -lt "$end" ]; do
    w=$(timeout 3 xdotool search --sync --onlyvisible "$@" 2>/dev/null | head -1)
  done
  echo "$w"
}
window() {
  local w
  w=$(search --name "^$1\$")
  [ -n "$w" ] || return 0
  wait_for 3 focused "$w" || echo "  [$MODE] \"$1\" did not take the focus" >&2
  sleep 0.2 # the toolkit sees the focus a moment after the server
  echo "$w"
}
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# The child of the root that holds window W (its frame under a manager).
toplevel() {
  local w=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/{print $4}')
  while true; do
    parent=$(xwininfo -children -id "$w" | awk '/Parent window id:/{print $4}')
    [ "$parent" = "$root" ] && { echo "$w"; return; }
    w=$parent
  done
}
# Whether top-level A is stacked above top-level B.
above() {
  local a b
  a=$(printf '0x%x' "$(toplevel "$1")")
  b=$(printf '0x%x' "$(toplevel "$2")")
  xwininfo -root -children | awk -v a="$a" -v b="$b" '
    $1 == a && !seen { print "a"; seen = 1 } $1 == b && !seen { print "b"; seen = 1 }' | grep -q a
}
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# What the screen and quillmark were like when a step failed.
diagnose() {
  local w
  echo "  windows shown:"
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "    $w \"$(xdotool getwindowname "$w")\""
  done
  echo "  focus: $(xdotool getwindowfocus getwindowname 2>&1)"
  kill -0 "$QPID" 2>/dev/null && echo "  quillmark runs" || echo "  quillmark ended"
  sed 's/^/  | /' "$WORK/out"
  shot "failed-$(date +%s%N)"
}

# A screenshot once the screen stands still (two alike in a row).
# (At least two are taken however long one takes on a loaded machine.)
steady_screen() {
  local end=$(($(date +%s%3N) + 5000))
  import -window root "$WORK/steady.png"
  while :; do
    sleep 0.2
    import -window root "$1"
    [ "$(compare -metric AE "$WORK/steady.png" "$1" null: 2>&1)" = 0 ] && return 0
    [ "$(date +%s%3N)" -lt "$end" ] || return 1
    cp "$1" "$WORK/steady.png"
  done
}

# Fails unless screenshots A and B agree in REGION (WxH+X+Y).
same_region() {
  local diff
  convert "$1" -crop "$3" +repage "$WORK/a.png"
  convert "$2" -crop "$3" +repage "$WORK/b.png"
  diff=$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1)
  [ "$diff" = 0 ] || fail "frozen screen differs from the screen in $3 ($diff pixels)"
}

# The other program's window (OTHER, or the window given) on the screen, as
# WxH+X+Y.
other_region() {
  xwininfo -id "${1:-$OTHER}" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h "+" x "+" y}'
}

shot() {
  [ -n "${QM_E2E_SHOTS:-}" ] || return 0
  mkdir -p "$QM_E2E_SHOTS"
  import -window root "$QM_E2E_SHOTS/$MODE-$1.png"
}

# A program of somebody else's on the screen: a window that the frozen copy
# must show, and that can have the focus.
other_program() {
  : >"$WORK/xmessage.err"
  xmessage -name otherprogram -geometry +150+150 "Another program's window" 2>"$WORK/xmessage.err" &
  PIDS+=($!)
  OTHER=$(search --classname '^otherprogram$')
  [ -n "$OTHER" ] || {
    fail "no xmessage window"
    sed 's/^/  | /' "$WORK/xmessage.err"
    xwininfo -root -tree | grep -i -E "otherprogram|xmessage" | sed 's/^/  /'
    kill -0 "${PIDS[-1]}" 2>/dev/null && echo "  xmessage runs" || echo "  xmessage ended"
    return 1
  }
}

# One more such window, named NAME at GEOMETRY: its id in OTHER2.
other_window() { # name geometry
  xmessage -name "$1" -geometry "$2" "Another program's window" >/dev/null 2>&1 &
  PIDS+=($!)
  OTHER2=$(search --classname "^$1\$")
  [ -n "$OTHER2" ] || { fail "no xmessage window $1"; return 1; }
}

give_focus_to() {
  if [ "$MODE" = openbox ]; then
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
  else
    xdotool windowraise "$1" windowfocus --sync "$1" >/dev/null 2>&1
  fi
  wait_for 3 focused "$1"
}

# From the start dialog of a fresh run, Enter (Begin selecting) and Enter:
# the start dialog, the selection window and the info dialog in the
# caller's START, MAIN and INFO. WHY: what a missing selection window means.
select_to_info() { # [why]
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return 1; }
  xdotool key Return
  main=$(window RectMainForm)
  [ -n "$main" ] || { fail "${1:-no selection window}"; diagnose; return 1; }
  sleep 0.2
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "no info dialog"; return 1; }
}
# Hide in the info dialog: back at the start dialog (START), the selection
# window gone.
hide_to_start() {
  xdotool key alt+h
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog after Hide"; return 1; }
  wait_for 3 gone RectMainForm || fail "selection window still shown after Hide"
}

# Start, Begin selecting, drag a rectangle, Enter, Update: the record holds
# the rectangle, the screen size and the flag.
scenario_update() {
  other_program || return
  steady_screen "$WORK/before.png" || fail "the screen does not settle"
  launch update
  local start main info
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return; }
  focused "$start" || fail "the start dialog does not have the focus"
  shot start-dialog
  # A click in the middle of "Begin selecting" (12, 12, 89 x 25).
  local ax ay
  ax=$(xwininfo -id "$start" | awk '/Absolute upper-left X/{print $4}')
  ay=$(xwininfo -id "$start" | awk '/Absolute upper-left Y/{print $4}')
  xdotool mousemove $((ax + 56)) $((ay + 24)) click 1
  main=$(window RectMainForm)
  [ -n "$main" ] || { fail "no selection window"; diagnose; return; }
  local geometry
  geometry=$(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x "," y " " w "x" h}')
  [ "$geometry" = "0,0 ${SCREEN_W}x${SCREEN_H}" ] ||
    fail "selection window at $geometry, not on the whole screen"
  sleep 0.3
  xdotool mousemove 100 120 mousedown 1 mousemove 150 160 mousemove 250 220 mousemove 300 260
  sleep 0.1
  xdotool mouseup 1
  sleep 0.3
  shot selection
  import -window root "$WORK/selection.png"
  # The frozen copy is the screen as it was before quillmark started: the
  # other program's window inside the selection frame, the place where the
  # start dialog was, a corner. (Not the other window's frame: a window
  # manager draws it anew when the focus moves.)
  local region
  eval "$(xdotool getwindowgeometry --shell "$OTHER")"
  local x0=$((X > 102 ? X : 102)) y0=$((Y > 122 ? Y : 122))
  local x1=$((X + WIDTH < 298 ? X + WIDTH : 298)) y1=$((Y + HEIGHT < 258 ? Y + HEIGHT : 258))
  for region in "$((x1 - x0))x$((y1 - y0))+$x0+$y0" 300x150+362+309 90x90+0+0; do
    same_region "$WORK/before.png" "$WORK/selection.png" "$region"
  done
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "no info dialog"; return; }
  focused "$info" || fail "the info dialog does not have the focus"
  shot info-dialog
  xdotool key alt+u
  expect_exit_0 "update"
  record_has '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"' \
    "\"sx\"=\"$SCREEN_W\"" "\"sy\"=\"$SCREEN_H\"" '"updated"="1"'
  grep -qF '[HKEY_LOCAL_MACHINE\Software\Ombrelwerk\Dovecrest\Brivo\Type\Quillmark]' "$REG" 2>/dev/null ||
    fail "record not under its key"
}

# Hide; Alt+Shift+F12 from another program brings the start dialog to the
# front, with and without NumLock and CapsLock; Exit ends with 0 and writes
# nothing.
scenario_hide() {
  other_program || return
  launch hide
  local start main info
  select_to_info || return
  hide_to_start || return
  local locks
  for locks in none Num_Lock+Caps_Lock; do
    give_focus_to "$OTHER" || { fail "xmessage cannot take the focus"; return; }
    [ "$MODE" = openbox ] || above "$OTHER" "$start" || fail "xmessage is not in front to begin with"
    [ "$locks" = none ] || xdotool key Num_Lock Caps_Lock
    xdotool key alt+shift+F12
    wait_for 3 focused "$start" || fail "Alt+Shift+F12 ($locks) did not give the start dialog the focus"
    above "$start" "$OTHER" || fail "Alt+Shift+F12 ($locks) did not raise the start dialog"
    [ "$locks" = none ] || xdotool key Num_Lock Caps_Lock
  done
  # What a desktop's key binding calls, and a second start: both bring the
  # running one's start dialog to the front, and end at once.
  local second
  for second in --recall ""; do
    give_focus_to "$OTHER" || { fail "xmessage cannot take the focus"; return; }
    timeout 10 "$QM" $second >"$WORK/second.out" 2>&1
    st=$?
    [ "$st" -eq 0 ] || { fail "quillmark $second while one runs: status $st"; cat "$WORK/second.out"; }
    wait_for 3 focused "$start" || fail "quillmark $second did not give the start dialog the focus"
  done
  kill -0 "$QPID" 2>/dev/null || fail "the running quillmark ended on a recall"
  shot waiting
  xdotool key alt+x
  expect_exit_0 "exit after hide"
  [ ! -e "$REG" ] || fail "Exit after Hide wrote the record"
}

# Hide, the screen changes, Begin selecting again: the frozen copy is the
# screen of that moment, not the old copy. Then Enter and Exit.
scenario_recall() {
  other_program || return
  launch recall
  local start main info old new
  select_to_info || return
  hide_to_start || return
  old=$(other_region)
  xdotool windowmove "$OTHER" 600 500
  wait_for 3 sh -c "[ \"\$(xwininfo -id $OTHER | awk '/Absolute upper-left X/{print \$4}')\" -ge 600 ]" ||
    fail "xmessage did not move"
  new=$(other_region)
  steady_screen "$WORK/moved.png" || fail "the screen does not settle"
  give_focus_to "$start" || fail "the start dialog cannot take the focus back"
  xdotool key Return
  main=$(window RectMainForm)
  [ -n "$main" ] || { fail "no selection window after the recall"; diagnose; return; }
  sleep 0.3
  import -window root "$WORK/recalled.png"
  shot recalled
  same_region "$WORK/moved.png" "$WORK/recalled.png" "$old"
  same_region "$WORK/moved.png" "$WORK/recalled.png" "$new"
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "no info dialog after the recall"; return; }
  xdotool key alt+x
  expect_exit_0 "exit after the recall"
  [ ! -e "$REG" ] || fail "Exit wrote the record"
}

# The window manager hides the start dialog: minimised, or left behind on
# another workspace. Alt+Shift+F12 still works and brings the dialog back,
# onto the workspace the user is on.
scenario_hotkey_kept() {
  [ "$MODE" = openbox ] || return 0
  launch hotkeykept
  local start main info
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return; }
  # Once while Starting, once while Waiting.
  local state desktop
  for state in Starting Waiting; do
    desktop=2
    if [ "$state" = Waiting ]; then
      desktop=1 # the dialog and the user are on workspace 2 now
      give_focus_to "$start" || fail "the start dialog cannot take the focus back"
      select_to_info || return
      hide_to_start || return
    fi
    xdotool windowminimize "$start"
    wait_for 5 gone "Quillmark - Rect selection" || fail "$state: openbox did not minimise the dialog"
    xdotool key alt+shift+F12
    wait_for 10 focused "$start" ||
      { fail "$state: Alt+Shift+F12 did not bring the minimised start dialog back"; diagnose; }
    xdotool set_desktop "$desktop"
    wait_for 5 gone "Quillmark - Rect selection" || fail "$state: the dialog did not leave with its workspace"
    xdotool key alt+shift+F12
    wait_for 10 focused "$start" ||
      { fail "$state: Alt+Shift+F12 did not bring the dialog to the current workspace"; diagnose; }
    [ "$(xdotool get_desktop)" = "$desktop" ] || fail "$state: the hot key switched workspaces"
    shot "hotkey-$state"
  done
  xdotool key alt+x
  expect_exit_0 "exit after the hot key"
}

# openbox offers to minimise the info dialog; once minimised it comes
# straight back, or the frozen screen would lock the user out.
scenario_info_minimised() {
  [ "$MODE" = openbox ] || return 0
  launch infomin
  local start main info
  select_to_info || return
  xdotool windowminimize "$info"
  sleep 0.5
  info_back() { ! gone "Quillmark - Selection info" && focused "$info"; }
  wait_for 10 info_back || { fail "the minimised info dialog did not come back"; diagnose; }
  xdotool key alt+x
  expect_exit_0 "exit after minimising the info dialog"
}

# A key held down on the start dialog (a tap under load takes as long) is
# one press: it begins selecting, and its repeats do not open the info
# dialog on the frozen screen.
scenario_key_repeat() {
  launch keyrepeat
  local start main
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return; }
  xset r on r rate 200 30 2>/dev/null
  xdotool keydown Return
  main=$(window RectMainForm)
  sleep 1
  xdotool keyup Return
  [ -n "$main" ] || { fail "no selection window"; diagnose; return; }
  sleep 1
  gone "Quillmark - Selection info" || fail "a held Enter also opened the info dialog"
  xdotool key Return
  [ -n "$(window "Quillmark - Selection info")" ] || { fail "no info dialog"; return; }
  xdotool key alt+x
  expect_exit_0 "exit after a held key"
}

# Another program holds the record's lock and never lets go: Begin
# selecting reads the record without it at once; Update says on the screen
# that it waits, and after 10 s the error box names the lock. Once the lock
# is free the update goes through.
scenario_stuck_lock() {
  REG="$WORK/$MODE-lock.reg"
  flock -o "$REG.lock" sleep 300 &
  local locker=$!
  PIDS+=($locker)
  wait_for 5 test -e "$REG.lock"
  BRIVO_REGISTRY="$REG" "$QM" >"$WORK/out" 2>&1 &
  QPID=$!
  PIDS+=($QPID)
  local start main info box
  select_to_info "Begin selecting waited for the lock" || return
  xdotool key alt+u
  wait_for 5 sh -c "xdotool search --onlyvisible --name '^Quillmark\$' >/dev/null 2>&1" ||
    fail "nothing on the screen says that the update waits"
  shot lock-wait
  box=""
  local end=$(($(date +%s) + 40))
  while [ -z "$box" ] && [ "$(date +%s)" -lt "$end" ]; do
    box=$(xdotool search --onlyvisible --name '^Brivo - Kestrune/Quillmark$' 2>/dev/null | head -1)
    sleep 0.2
  done
  [ -n "$box" ] || { fail "no error box after the wait"; diagnose; return; }
  shot lock-error
  grep -q "^quillmark: Failed to create key Software.*Quillmark$" "$WORK/out" &&
    grep -q "another program holds its lock ($REG.lock)" "$WORK/out" ||
    { fail "the error does not name the lock"; sed 's/^/  | /' "$WORK/out"; }
  gone Quillmark || fail "the waiting notice stayed"
  wait_for 5 focused "$box" || give_focus_to "$box"
  xdotool key Return
  wait_for 10 gone "Brivo - Kestrune/Quillmark" || fail "the error box did not close"
  kill "$locker"
  wait "$locker" 2>/dev/null
  sleep 0.3
  give_focus_to "$main" >/dev/null
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "no info dialog after the error"; diagnose; return; }
  xdotool key alt+u
  expect_exit_0 "update after the lock was freed"
  grep -q '"updated"="1"' "$REG" 2>/dev/null || fail "the record was not written once the lock was free"
}

# Button captions are whole at each depth: in both dialogs the text of each
# button lies inside the button and has the size it has on a 24-bit display
# (the known-good rendering, checked first), and nothing dark is drawn
# between the buttons.
# glyph_box SHOT X Y W H: the bounding box (WxH+X+Y) of the dark pixels in
# the region, four pixels inside it (clear of the button's frame).
glyph_box() {
  convert "$1" -crop "$(($4 - 8))x$(($5 - 8))+$(($2 + 4))+$(($3 + 4))" +repage \
    -colorspace gray -threshold 50% -bordercolor white -border 1 -format "%@" info: 2>/dev/null
}
# dark_outside SHOT X Y W H RECT...: dark pixels in the region outside the RECTs (x0,y0,x1,y1 relative).
dark_outside() {
  local shot=$1 x=$2 y=$3 w=$4 h=$5 r draws=()
  shift 5
  for r in "$@"; do draws+=(-draw "rectangle $r"); done
  convert "$shot" -crop "${w}x${h}+$x+$y" +repage -fill white "${draws[@]}" \
    -colorspace gray -threshold 50% -format "%[fx:round(w*h*(1-mean))]" info: 2>/dev/null
}
check_captions() {
  local what=$1 win=$2 shot="$WORK/captions.png" x y spec name bx by bw bh box ref
  shift 2
  x=$(xwininfo -id "$win" | awk '/Absolute upper-left X/{print $4}')
  y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/{print $4}')
  steady_screen "$shot" || true
  shot "$what-$DEPTH"
  local rects=()
  for spec in "$@"; do
    IFS=, read -r name bx by bw bh <<<"$spec"
    rects+=("$bx,$by $((bx + bw - 1)),$((by + bh - 1))")
    [ "$name" = panel ] && continue
    box=$(glyph_box "$shot" $((x + bx)) $((y + by)) "$bw" "$bh")
    if [ "$DEPTH" = 24 ]; then
      # The caption's height is that of the font's letters, and it sits
      # inside the button with room on both sides.
      local gw=${box%%x*} rest=${box#*x} gh
      gh=${rest%%+*}
      [ "$gh" -ge 8 ] && [ "$gh" -le 14 ] && [ "$gw" -ge 10 ] && [ "$gw" -le $((bw - 8)) ] ||
        fail "$what at depth 24: caption of $name spans $box"
      eval "REF_${what//-/_}_$name=\$box"
    else
      eval "ref=\${REF_${what//-/_}_$name:-}"
      local rw=${ref%%x*} rr=${ref#*x} gw=${box%%x*} rest=${box#*x}
      local rh=${rr%%+*} gh=${rest%%+*}
      [ -n "$ref" ] && [ $((gw - rw)) -ge -2 ] && [ $((gw - rw)) -le 2 ] &&
        [ $((gh - rh)) -ge -2 ] && [ $((gh - rh)) -le 2 ] ||
        fail "$what at depth $DEPTH: caption of $name spans $box, at depth 24 $ref"
    fi
  done
  local w h dark
  w=$(xwininfo -id "$win" | awk '/Width:/{print $2}')
  h=$(xwininfo -id "$win" | awk '/Height:/{print $2}')
  dark=$(dark_outside "$shot" "$x" "$y" "$w" "$h" "${rects[@]}")
  [ "$dark" = 0 ] || fail "$what at depth $DEPTH: $dark dark pixels outside the buttons"
}
scenario_captions() {
  launch captions
  local start main info
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return; }
  check_captions start-dialog "$start" StartBtn,12,12,89,25 ExitBtn,112,12,49,25
  xdotool key Return
  main=$(window RectMainForm)
  [ -n "$main" ] || { fail "no selection window"; diagnose; return; }
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "no info dialog"; return; }
  check_captions info-dialog "$info" panel,0,0,504,33 SelBtn,8,44,133,25 UpdBtn,152,44,173,25 \
    ExitBtn,336,44,73,25 HideBtn,420,44,75,25
  xdotool key alt+x
  expect_exit_0 "exit after the captions"
}

# Two monitors side by side on one screen of 3840 x 1080. The monitor under
# the pointer is the one frozen, whole and alone; the dialogs open on it;
# the record is in its pixels and never leaves it; a stored rectangle is
# rescaled to it.
MON_W=1920
MON_H=1080
two_monitors() {
  xrandr --setmonitor L "$MON_W/508x$MON_H/286+0+0" screen >/dev/null &&
    xrandr --setmonitor R "$MON_W/508x$MON_H/286+$MON_W+0" none >/dev/null &&
    [ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ]
}
# Whether window W lies wholly on the monitor whose left edge is LEFT.
on_monitor() { # w left
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "$X" -ge "$2" ] && [ $((X + WIDTH)) -le $(($2 + MON_W)) ] && [ "$Y" -ge 0 ] &&
    [ $((Y + HEIGHT)) -le "$MON_H" ]
}
# One run: the pointer at X on the monitor whose left edge is LEFT, Begin
# selecting, a drag from (X0, Y0) to (X1, Y1) in screen coordinates (none
# when X0 is -), Enter, Update; the record must hold the LINEs.
monitor_run() { # name x left x0 y0 x1 y1 line...
  local name=$1 px=$2 left=$3 x0=$4 y0=$5 x1=$6 y1=$7 start main info geometry region
  shift 7
  xdotool mousemove "$px" 540
  launch "$name"
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "$name: no start dialog"; return; }
  on_monitor "$start" "$left" || fail "$name: the start dialog is not on the pointer's monitor"
  shot "$name-start"
  xdotool key Return
  main=$(window RectMainForm)
  [ -n "$main" ] || { fail "$name: no selection window"; diagnose; return; }
  geometry=$(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x "," y " " w "x" h}')
  [ "$geometry" = "$left,0 ${MON_W}x$MON_H" ] ||
    fail "$name: selection window at $geometry, not on the whole monitor at $left"
  sleep 0.3
  import -window root "$WORK/frozen.png"
  shot "$name-frozen"
  # The frozen copy is that monitor as it was: the other program's window
  # on it, where the start dialog was, two corners.
  local other=$OTHER
  [ "$left" = 0 ] || other=$OTHER2
  for region in "$(other_region "$other")" "300x150+$((left + MON_W / 2 - 150))+$((MON_H / 2 - 75))" \
    "90x90+$left+0" "90x90+$((left + MON_W - 90))+$((MON_H - 90))"; do
    same_region "$WORK/before.png" "$WORK/frozen.png" "$region"
  done
  if [ "$x0" != - ]; then
    xdotool mousemove "$x0" "$y0" mousedown 1 mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) \
      mousemove "$x1" "$y1"
    sleep 0.1
    xdotool mouseup 1
    sleep 0.3
    shot "$name-selection"
  fi
  xdotool key Return
  info=$(window "Quillmark - Selection info")
  [ -n "$info" ] || { fail "$name: no info dialog"; diagnose; return; }
  on_monitor "$info" "$left" || fail "$name: the info dialog is not on the frozen monitor"
  shot "$name-info"
  xdotool key alt+u
  expect_exit_0 "$name"
  record_has "$@" "\"sx\"=\"$MON_W\"" "\"sy\"=\"$MON_H\"" '"updated"="1"'
}
scenario_monitors() {
  two_monitors || { fail "xrandr cannot lay out two monitors"; return; }
  other_program || return
  other_window otherright +2070+150 || return
  steady_screen "$WORK/before.png" || fail "the screen does not settle"
  # A drag on each monitor, the same one in that monitor's pixels.
  monitor_run monitors-right 2880 "$MON_W" 2020 120 2220 260 \
    '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"'
  monitor_run monitors-left 960 0 100 120 300 260 \
    '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"'
  # Across the seam: the part on the frozen monitor.
  monitor_run monitors-seam 960 0 1800 100 2100 300 \
    '"lx"="1800"' '"rx"="1920"' '"tp"="100"' '"bt"="301"'
  # A record of a 1024 x 768 screen, restored on the right monitor.
  printf '%s\r\n' REGEDIT4 '' \
    '[HKEY_LOCAL_MACHINE\Software\Ombrelwerk\Dovecrest\Brivo\Type\Quillmark]' \
    '"lx"="100"' '"rx"="612"' '"tp"="50"' '"bt"="434"' '"sx"="1024"' '"sy"="768"' \
    >"$WORK/$MODE-monitors-restored.reg"
  monitor_run monitors-restored 2880 "$MON_W" - - - - \
    '"lx"="188"' '"rx"="1148"' '"tp"="70"' '"bt"="610"'
}

# Exit in the first dialog: ends at once, status 0, nothing written.
scenario_exit_first() {
  launch exitfirst
  local start
  start=$(window "Quillmark - Rect selection")
  [ -n "$start" ] || { fail "no start dialog"; return; }
  xdotool key alt+x
  expect_exit_0 "exit in the first dialog"
  [ ! -e "$REG" ] || fail "Exit in the first dialog wrote the record"
}

# Without a display: one line on stderr, status 1, no toolkit abort.
MODE=nodisplay
env -u DISPLAY "$QM" >"$WORK/out" 2>"$WORK/err"
st=$?
[ "$st" -eq 1 ] || fail "status $st without a display"
[ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "X11 display" "$WORK/err" ||
  { fail "stderr without a display:"; cat "$WORK/err"; }
"$QM" --recall >"$WORK/out" 2>"$WORK/err"
st=$?
[ "$st" -eq 1 ] && grep -q "no running quillmark" "$WORK/err" ||
  { fail "--recall with none running: status $st"; cat "$WORK/err"; }

selected() { [ -z "${QM_E2E_ONLY:-}" ] || [[ " $QM_E2E_ONLY " == *" $1 "* ]]; }

# Wayland asked for but no compositor: the same one line and status 1.
MODE=nowayland
mkdir -p "$WORK/runtime"
chmod 700 "$WORK/runtime"
env -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=wayland "$QM" \
  >"$WORK/out" 2>"$WORK/err"
st=$?
[ "$st" -eq 1 ] || fail "status $st with Wayland but no compositor"
[ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "Wayland display" "$WORK/err" ||
  { fail "stderr with Wayland but no compositor:"; cat "$WORK/err"; }

# A real 8-bit palette display: one line naming it, status 1.
MODE=palette
DEPTH=8
start_x 8
"$QM" >"$WORK/out" 2>"$WORK/err"
st=$?
stop_x
[ "$st" -eq 1 ] || fail "status $st on an 8-bit display"
[ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "8-bit PseudoColor" "$WORK/err" ||
  { fail "stderr on an 8-bit display:"; cat "$WORK/err"; }

for MODE in nowm openbox; do
  echo "== $MODE"
  # Under the window manager the desktop also asks for scaling: quillmark
  # must keep one image pixel to one screen pixel all the same.
  if [ "$MODE" = openbox ]; then
    export QT_SCALE_FACTOR=2 QT_SCREEN_SCALE_FACTORS=2
  fi
  DEPTH=24
  for scenario in scenario_exit_first scenario_hide scenario_recall scenario_update \
    scenario_hotkey_kept scenario_info_minimised scenario_key_repeat scenario_stuck_lock; do
    selected "$scenario" || continue
    start_x
    $scenario
    stop_x
  done
  if selected scenario_monitors; then
    SCREEN_W=3840 SCREEN_H=1080
    start_x
    scenario_monitors
    stop_x
    SCREEN_W=1024 SCREEN_H=768
  fi
  # Depth 24 first: it is the rendering the others are compared with. (Xvfb
  # offers no 32-bit screen; 32-bit displays draw as 24-bit ones do.)
  for DEPTH in 24 16; do
    selected scenario_captions || continue
    start_x "$DEPTH"
    scenario_captions
    stop_x
  done
done

if [ "$FAILED" -ne 0 ]; then
  echo "end-to-end: FAILED"
  exit 1
fi
echo "end-to-end: passed"
