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
