#!/usr/bin/env bash
# Runs a command inside a headless session of a full desktop's compositor,
# with a private D-Bus session bus, pipewire and the desktop portal with that
# desktop's own back end:
#   kde    KWin (kwin_wayland --virtual) and xdg-desktop-portal-kde;
#   gnome  GNOME Shell (gnome-shell --headless) and xdg-desktop-portal-gnome.
# The compositors refuse to run as root, so as root the session runs as the
# unprivileged user quillmark-test (created when missing), with a home of its
# own in the session's folder.
#
# Usage: desktop_session.sh kde|gnome -- COMMAND [ARGS...]
#
# COMMAND runs as the session's user with WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
# DBUS_SESSION_BUS_ADDRESS, QM_SESSION_LOGS (a folder with the logs of the
# session's programs) and QM_WINDOW_LOG (the compositor's log, where a watcher
# inside the compositor writes a line "QMWIN focus TITLE|FULLSCREEN|X,Y,W,H"
# whenever the focused window or its state changes) set. The exit status is
# COMMAND's, or 77 with the reason on stdout when the session cannot start.
# The size of the screen is 1280x800.
set -u
. "$(dirname "$(readlink -f "$0")")/common.sh"

DESKTOP=${1:-}
[ "${2:-}" = -- ] && [ $# -gt 2 ] && { [ "$DESKTOP" = kde ] || [ "$DESKTOP" = gnome ]; } ||
  { echo "usage: $0 kde|gnome -- COMMAND [ARGS...]" >&2; exit 2; }
shift 2

# Waits for a log line; when it does not come, skips with the log's end.
wait_log() { # seconds pattern log what
  wait_for "$1" grep -q -E "$2" "$3" && return 0
  echo "SKIP: $4:"
  tail -15 "$3" | sed 's/^/  /'
  exit 77
}

# Starts the desktop portal and waits until it offers screenshots.
start_portal() {
  /usr/libexec/xdg-desktop-portal -v >"$LOGS/xdp.log" 2>&1 &
  PIDS+=($!)
  wait_log 30 'providing portal org.freedesktop.portal.Screenshot' "$LOGS/xdp.log" \
    "the desktop portal offers no Screenshot portal"
  wait_for 30 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.portal.Desktop >/dev/null 2>&1' ||
    skip "the desktop portal did not take its bus name"
}

# KWin: a copy of the binary (the packaged one carries a file capability
# that a container cannot grant, and then cannot be started at all).
start_kde() {
  export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  cp /usr/bin/kwin_wayland "$XDG_RUNTIME_DIR/kwin_wayland" || skip "cannot copy kwin_wayland"
  # KWin offers its fake input only to a program that a desktop file names.
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/quillmark-test-input.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=quillmark test input
Exec=$QM_DESKTOP_INPUT
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
  export QT_LOGGING_RULES="kwin_scripting.debug=true"
  "$XDG_RUNTIME_DIR/kwin_wayland" --virtual --width 1280 --height 800 --socket wayland-kde \
    --no-lockscreen --no-global-shortcuts --no-kactivities >"$LOGS/compositor.log" 2>&1 &
  PIDS+=($!)
  wait_for 60 test -S "$XDG_RUNTIME_DIR/wayland-kde" ||
    { echo "SKIP: kwin_wayland did not start:"; tail -15 "$LOGS/compositor.log"; exit 77; }
  export WAYLAND_DISPLAY=wayland-kde
  unset QT_LOGGING_RULES
  # KWin takes its bus name before its scripting is up (and a ping is
  # answered for any path): the wait is for the scripting object itself.
  wait_for 60 sh -c 'dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
    org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q org.kde.kwin.Scripting' ||
    skip "KWin does not offer scripting on the bus"
  # The watcher: a KWin script that writes the focused window to KWin's log.
  cat >"$XDG_RUNTIME_DIR/qmwatch.js" <<'EOF'
function report(c) {
    if (!c) { print("QMWIN focus -"); return; }
    var g = c.frameGeometry;
    print("QMWIN focus " + c.caption + "|" + c.fullScreen + "|" + g.x + "," + g.y + "," + g.width + "," + g.height);
}
workspace.clientActivated.connect(function (c) {
    report(c);
    if (c && !c.qmWatched) {
        c.qmWatched = true;
        c.fullScreenChanged.connect(function () { if (workspace.activeClient === c) report(c); });
        c.captionChanged.connect(function () { if (workspace.activeClient === c) report(c); });
        c.frameGeometryChanged.connect(function () { if (workspace.activeClient === c) report(c); });
    }
});
print("QMWIN watching");
EOF
  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
    string:"$XDG_RUNTIME_DIR/qmwatch.js" string:qmwatch >/dev/null &&
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null ||
    skip "KWin does not load scripts"
  wait_log 30 'QMWIN watching' "$LOGS/compositor.log" "KWin's script log is not readable"
  start_pipewire
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP HOME \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME || skip "dbus-update-activation-environment failed"
  # The KDE portal's screenshot dialog is built from Plasma's dialog module
  # even when it asks nothing; a stand-in that shows nothing does here.
  local qml=$XDG_RUNTIME_DIR/qml/org/kde/plasma/workspace/dialogs
  mkdir -p "$qml"
  printf 'module org.kde.plasma.workspace.dialogs\nSystemDialog 1.0 SystemDialog.qml\n' >"$qml/qmldir"
  cat >"$qml/SystemDialog.qml" <<'EOF'
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2

Window {
    id: root
    visible: false
    property string mainText
    property string subtitle
    property string iconName
    property bool acceptable: true
    property int standardButtons: 0
    property list<QtObject> actions
    property alias dialogButtonBox: box
    signal accept()
    signal reject()
    function present() {}
    QQC2.DialogButtonBox { id: box; standardButtons: root.standardButtons }
}
EOF
  # It saves its pictures there, and answers "cancelled" without the folder.
  mkdir -p "$HOME/Pictures"
  QT_QPA_PLATFORM=wayland QML2_IMPORT_PATH=$XDG_RUNTIME_DIR/qml \
    /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$LOGS/xdp-kde.log" 2>&1 &
  PIDS+=($!)
  wait_for 30 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.impl.portal.desktop.kde >/dev/null 2>&1' ||
    { echo "SKIP: xdg-desktop-portal-kde did not start:"; tail -15 "$LOGS/xdp-kde.log"; exit 77; }
  start_portal
}

# GNOME Shell: it needs a system bus (it aborts without one): a private bus
# of the session's own stands in for it.
start_gnome() {
  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  local addr
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --nofork --print-address=3 \
    --address="unix:path=$XDG_RUNTIME_DIR/system_bus" 3>"$XDG_RUNTIME_DIR/system_bus.address" \
    >"$LOGS/system-bus.log" 2>&1 &
  PIDS+=($!)
  wait_for 20 test -s "$XDG_RUNTIME_DIR/system_bus.address" || skip "the private system bus did not start"
  addr=$(head -1 "$XDG_RUNTIME_DIR/system_bus.address")
  export DBUS_SYSTEM_BUS_ADDRESS=$addr
  # The watcher: an extension that writes the focused window and the
  # overview's state to the shell's log.
  local ext=$XDG_DATA_HOME/gnome-shell/extensions/qmwatch@quillmark.test
  mkdir -p "$ext"
  cat >"$ext/metadata.json" <<'EOF'
{ "uuid": "qmwatch@quillmark.test", "name": "qmwatch", "description": "Test watcher",
  "shell-version": ["43"] }
EOF
  cat >"$ext/extension.js" <<'EOF'
const Main = imports.ui.main;
let handlers = [];
function report() {
    const w = global.display.focus_window;
    if (!w) { log('QMWIN focus -'); return; }
    const r = w.get_frame_rect();
    log(`QMWIN focus ${w.get_title()}|${w.is_fullscreen()}|${r.x},${r.y},${r.width},${r.height}`);
}
function watch(obj, signal, fn) { handlers.push([obj, obj.connect(signal, fn)]); }
function init() {}
function enable() {
    watch(global.display, 'notify::focus-window', () => {
        report();
        const w = global.display.focus_window;
        if (w && !w._qmWatched) {
            w._qmWatched = true;
            for (const s of ['notify::fullscreen', 'notify::title', 'position-changed', 'size-changed'])
                w.connect(s, () => { if (global.display.focus_window === w) report(); });
        }
    });
    watch(Main.overview, 'shown', () => log('QMWIN overview shown'));
    watch(Main.overview, 'hidden', () => log('QMWIN overview hidden'));
    if (Main.layoutManager._startingUp)
        watch(Main.layoutManager, 'startup-complete', () => log(`QMWIN started overview=${Main.overview.visible}`));
    else
        log(`QMWIN started overview=${Main.overview.visible}`);
}
function disable() {
    for (const [obj, id] of handlers) obj.disconnect(id);
    handlers = [];
}
EOF
  mkdir -p "$XDG_CONFIG_HOME"
  # Settings before the shell starts: the watcher on; no screen lock, no
  # blanking; the welcome tour off.
  gsettings set org.gnome.shell enabled-extensions "['qmwatch@quillmark.test']" &&
    gsettings set org.gnome.shell disable-user-extensions false &&
    gsettings set org.gnome.shell welcome-dialog-last-shown-version '999' &&
    gsettings set org.gnome.desktop.screensaver lock-enabled false &&
    gsettings set org.gnome.desktop.session idle-delay 0 ||
    skip "gsettings cannot store the session's settings"
  start_pipewire
  wireplumber >"$LOGS/wireplumber.log" 2>&1 &
  PIDS+=($!)
  gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 --wayland-display wayland-gnome \
    >"$LOGS/compositor.log" 2>&1 &
  PIDS+=($!)
  wait_log 120 'QMWIN started' "$LOGS/compositor.log" "gnome-shell did not start"
  export WAYLAND_DISPLAY=wayland-gnome
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP HOME \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DBUS_SYSTEM_BUS_ADDRESS ||
    skip "dbus-update-activation-environment failed"
  # Screenshots allowed beforehand: otherwise GNOME asks the user first.
  dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null ||
    skip "the permission store does not take the screenshot permission"
  /usr/libexec/xdg-desktop-portal-gnome >"$LOGS/xdp-gnome.log" 2>&1 &
  PIDS+=($!)
  wait_for 30 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.impl.portal.desktop.gnome >/dev/null 2>&1' ||
    { echo "SKIP: xdg-desktop-portal-gnome did not start:"; tail -15 "$LOGS/xdp-gnome.log"; exit 77; }
  start_portal
}

# The part that runs inside the bus, as the session's user.
if [ "${QM_SESSION_INNER:-}" = 1 ]; then
  begin_session_inside
  mkdir -p "$HOME"
  export QM_WINDOW_LOG=$LOGS/compositor.log LIBGL_ALWAYS_SOFTWARE=1
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  "start_$DESKTOP"
  "$@"
  exit $?
fi

case $DESKTOP in
kde)
  for f in /usr/bin/kwin_wayland /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde; do
    [ -x "$f" ] || skip "$f is not installed (see scripts/deps)"
  done
  ;;
gnome)
  for f in /usr/bin/gnome-shell /usr/libexec/xdg-desktop-portal-gnome /usr/bin/wireplumber /usr/bin/gsettings; do
    [ -x "$f" ] || skip "$f is not installed (see scripts/deps)"
  done
  ;;
esac
for f in /usr/libexec/xdg-desktop-portal /usr/bin/pipewire /usr/bin/dbus-run-session /usr/bin/dbus-daemon; do
  [ -x "$f" ] || skip "$f is not installed (see scripts/deps)"
done

SELF=$(readlink -f "$0")
make_session_runtime quillmark-desktop
run_session_bus "$RUNTIME/home" -- bash "$SELF" "$DESKTOP" -- "$@"
