#!/usr/bin/env bash
# Runs a command inside a headless Wayland session of its own: sway with the
# headless backend and software rendering, a private D-Bus session bus,
# pipewire, and (unless told otherwise) the desktop portal with its wlroots
# and GTK back ends. sway refuses to run as root, so as root the session
# runs as the unprivileged user quillmark-test (created when missing).
#
# Usage: wayland_session.sh [--scale S] [--size WxH] [--second WxH] [--no-portal] -- COMMAND [ARGS...]
# --second adds a second output of that size (scale 1) right of the first.
#
# COMMAND runs as the session's user with WAYLAND_DISPLAY, SWAYSOCK,
# XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS and QM_SESSION_LOGS (a folder
# with the logs of the session's programs) set; the exit status is
# COMMAND's, or 77 with the reason on stdout when the session cannot start.
set -u
. "$(dirname "$(readlink -f "$0")")/common.sh"

SCALE=1
SIZE=1024x768
SECOND=
PORTAL=1
while [ $# -gt 0 ]; do
  case "$1" in
  --scale) SCALE=$2; shift 2 ;;
  --size) SIZE=$2; shift 2 ;;
  --second) SECOND=$2; shift 2 ;;
  --no-portal) PORTAL=0; shift ;;
  --) shift; break ;;
  *) echo "usage: $0 [--scale S] [--size WxH] [--second WxH] [--no-portal] -- COMMAND [ARGS...]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [options] -- COMMAND [ARGS...]" >&2; exit 2; }

# The part that runs inside the bus, as the session's user.
if [ "${QM_SESSION_INNER:-}" = 1 ]; then
  begin_session_inside
  export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
  export XDG_CURRENT_DESKTOP=sway
  unset SWAYSOCK
  cat >"$XDG_RUNTIME_DIR/sway.conf" <<EOF
output HEADLESS-1 mode $SIZE position 0 0 scale $SCALE
default_border none
default_floating_border none
focus_follows_mouse no
seat seat0 hide_cursor 100
EOF
  if [ -n "$SECOND" ]; then
    export WLR_HEADLESS_OUTPUTS=2
    echo "output HEADLESS-2 mode $SECOND position $((${SIZE%x*} / SCALE)) 0 scale 1" >>"$XDG_RUNTIME_DIR/sway.conf"
  fi
  sway -c "$XDG_RUNTIME_DIR/sway.conf" >"$LOGS/sway.log" 2>&1 &
  PIDS+=($!)
  wait_for 10 sh -c 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 &&
                     ls "$XDG_RUNTIME_DIR"/wayland-? >/dev/null 2>&1' ||
    { echo "SKIP: sway did not start:"; tail -5 "$LOGS/sway.log"; exit 77; }
  WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
  export WAYLAND_DISPLAY SWAYSOCK
  wait_for 10 swaymsg -t get_outputs >/dev/null 2>&1 || skip "sway does not answer on its socket"
  start_pipewire
  # The portals are started by the bus: they are to see the session.
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP SWAYSOCK ||
    skip "dbus-update-activation-environment failed"
  if [ "$PORTAL" = 1 ]; then
    # The wlroots back end always writes its picture to this one file.
    [ ! -e /tmp/out.png ] || [ -w /tmp/out.png ] ||
      skip "/tmp/out.png belongs to another user: the wlroots portal cannot write its picture"
    /usr/libexec/xdg-desktop-portal-wlr >"$LOGS/xdpw.log" 2>&1 &
    PIDS+=($!)
    /usr/libexec/xdg-desktop-portal -v >"$LOGS/xdp.log" 2>&1 &
    PIDS+=($!)
    wait_for 15 sh -c 'grep -q "providing portal org.freedesktop.portal.Screenshot" "$1" &&
                       grep -q "org.freedesktop.portal.Desktop acquired" "$1"' _ "$LOGS/xdp.log" ||
      { echo "SKIP: the desktop portal offers no Screenshot portal:"; tail -5 "$LOGS/xdp.log"; exit 77; }
  fi
  "$@"
  exit $?
fi

for tool in sway swaymsg pipewire dbus-run-session dbus-update-activation-environment; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (see scripts/deps)"
done
if [ "$PORTAL" = 1 ]; then
  for f in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
    [ -x "$f" ] || skip "$f is not installed (see scripts/deps)"
  done
fi

SELF=$(readlink -f "$0")
make_session_runtime quillmark-wayland
BUS_CONFIG=()
if [ "$PORTAL" = 0 ]; then
  # A bus that starts no service on demand: the system's portal is not to
  # stand in for the one the test brings, nor for a missing one.
  cat >"$RUNTIME/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  chmod 644 "$RUNTIME/bus.conf"
  BUS_CONFIG=(--config-file="$RUNTIME/bus.conf")
fi
run_session_bus "" "${BUS_CONFIG[@]}" -- bash "$SELF" --scale "$SCALE" --size "$SIZE" \
  ${SECOND:+--second "$SECOND"} $([ "$PORTAL" = 1 ] || echo --no-portal) -- "$@"
