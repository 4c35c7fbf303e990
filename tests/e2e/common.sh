# Helpers of the end-to-end scripts and of the sessions they run in, sourced
# by them (it sits next to them, and goes with them wherever they are
# copied). A script sets PIDS (the programs it started) before it ends them;
# MODE (named in failures), FAILED, WORK and QM before it fails or starts
# quillmark; WORK before it suppresses leaks.

# Runs CMD every 50 ms until it succeeds or LIMIT seconds have passed.
wait_for() { # limit cmd...
  local limit=$1
  shift
  local end=$(($(date +%s%3N) + limit * 1000))
  until "$@"; do
    [ "$(date +%s%3N)" -ge "$end" ] && return 1
    sleep 0.05
  done
}

skip() {
  echo "SKIP: $*"
  exit 77
}

fail() {
  echo "FAIL [$MODE]: $*"
  FAILED=1
}

# Ends the programs in PIDS and waits for them.
stop_pids() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
}

# Sanitizer builds: the toolkit's own libraries keep some memory to the end.
# LIBS are the display's, beside D-Bus's and fontconfig's.
suppress_toolkit_leaks() { # lib...
  printf 'leak:%s\n' libdbus-1.so libfontconfig.so "$@" >"$WORK/lsan.supp"
  export LSAN_OPTIONS="suppressions=$WORK/lsan.supp:print_suppressions=0"
}

# The start of a script's part inside a Wayland session, as the session's
# user: a work folder, no programs started yet, and no X display or platform
# chosen for quillmark.
begin_in_wayland_session() {
  WORK=$(mktemp -d "$XDG_RUNTIME_DIR/e2e.XXXXXX")
  FAILED=0
  PIDS=()
  trap stop_pids EXIT
  suppress_toolkit_leaks libwayland libEGL libGLX libxkbcommon
  # The driver that Mesa's libEGL loads keeps memory too, and has no frame
  # pointers: the fast unwinder stops in it, short of the libEGL that the
  # suppression names. Whole stacks reach it.
  LSAN_OPTIONS+=:fast_unwind_on_malloc=0
  unset QT_QPA_PLATFORM DISPLAY
}

# Starts quillmark with the record REG of its own (WORK/MODE-NAME.reg).
launch() { # name
  REG="$WORK/$MODE-$1.reg"
  BRIVO_REGISTRY="$REG" "$QM" >"$WORK/out" 2>&1 &
  QPID=$!
  PIDS+=($QPID)
}

# Waits for quillmark to end; its exit status must be 0. The script's
# diagnose shows the screen when it does not end.
expect_exit_0() { # what was done
  if ! wait_for 40 sh -c "! kill -0 $QPID 2>/dev/null"; then
    fail "quillmark did not end ($1)"
    diagnose
    return
  fi
  wait "$QPID"
  local st=$?
  [ "$st" -eq 0 ] || { fail "exit status $st ($1)"; cat "$WORK/out"; }
}

# Fails for each line that the record REG lacks.
record_has() { # line...
  local want
  for want in "$@"; do
    grep -qxF "$want" <(tr -d '\r' <"$REG" 2>/dev/null) || fail "record lacks $want"
  done
}

# ---- the headless sessions (wayland_session.sh, desktop_session.sh)

# The session's own folder RUNTIME (its XDG_RUNTIME_DIR), removed at the end.
make_session_runtime() { # name
  RUNTIME=$(mktemp -d "/tmp/$1.XXXXXX") || skip "no temporary folder"
  trap 'rm -rf "$RUNTIME"' EXIT
  chmod 700 "$RUNTIME"
}

# Runs dbus-run-session ARGS as the session's user, with no environment but
# the session's: PATH, RUNTIME as XDG_RUNTIME_DIR, HOME (HOME_DIR, or the
# user's own home when that is empty), the tests' QM_* settings and the
# sanitizers' options. The compositors refuse to run as root, so as root the
# session runs as the unprivileged user quillmark-test (created when
# missing). The exit status is the bus's command's.
run_session_bus() { # home_dir args...
  local home=$1 user=quillmark-test v
  shift
  local pass=(QM_SESSION_INNER=1 "PATH=$PATH" "XDG_RUNTIME_DIR=$RUNTIME" "LANG=C.UTF-8")
  for v in $(env | sed -n 's/^\(QM_[A-Z0-9_]*\|ASAN_OPTIONS\|UBSAN_OPTIONS\|LSAN_OPTIONS\)=.*/\1/p'); do
    [ "$v" = QM_SESSION_INNER ] || pass+=("$v=${!v}")
  done
  local as=(env -i)
  if [ "$(id -u)" -eq 0 ]; then
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --create-home --home-dir /var/lib/$user --shell /usr/sbin/nologin \
        "$user" >/dev/null 2>&1 || skip "cannot create the user $user for the compositor"
    fi
    chown "$user:" "$RUNTIME"
    [ -n "$home" ] || home=$(getent passwd "$user" | cut -d: -f6)
    cd /
    as=(runuser -u "$user" -- env -i)
  fi
  # The bus's notes on the services it starts are noise here.
  "${as[@]}" "${pass[@]}" "HOME=${home:-$HOME}" dbus-run-session "$@" \
    2> >(grep -v -E '^(dbus-daemon\[|$)' >&2)
}

# The start of a session's part inside its bus, as its user: the folder for
# the logs of the session's programs (LOGS, passed on as QM_SESSION_LOGS),
# no programs started yet, and nothing of the display it was started from.
begin_session_inside() {
  LOGS=$XDG_RUNTIME_DIR/logs
  mkdir -p "$LOGS"
  export QM_SESSION_LOGS=$LOGS XDG_SESSION_TYPE=wayland
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  PIDS=()
  trap stop_pids EXIT
}

start_pipewire() {
  pipewire >"$LOGS/pipewire.log" 2>&1 &
  PIDS+=($!)
  wait_for 20 sh -c 'ls "$XDG_RUNTIME_DIR"/pipewire-0 >/dev/null 2>&1' ||
    { echo "SKIP: pipewire did not start:"; tail -5 "$LOGS/pipewire.log"; exit 77; }
}
