# A desktop session for window tests, to be sourced by a test script:
#   source "$QB_SOURCE_DIR/tests/e2e/x_session.sh"
#   qb_x_session_enter "$@"      # re-runs the script inside its own session bus
#   qb_x_session_start [tray]    # Xvfb, the accessibility bus, optionally a tray
#   qb_start_quillbarrow HOME [SWITCH...]   # the desktop program on that settings folder
#   qb_screenshot FILE
# Everything started here is ended when the script exits. A missing tool or an X server
# that does not start skips the test (exit 77) and says why.

QB_X_PIDS=()

qb_skip() {
    echo "SKIP: $*" >&2
    exit 77
}

qb_x_session_cleanup() {
    local pid
    for ((i = ${#QB_X_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${QB_X_PIDS[i]}
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${QB_X_PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    QB_X_PIDS=()
}

# The session bus must exist before the accessibility bus and the program start: the
# script runs itself again under dbus-run-session, once.
qb_x_session_enter() {
    command -v dbus-run-session >/dev/null || qb_skip "dbus-run-session is not installed"
    if [ -z "${QB_X_SESSION_INSIDE:-}" ]; then
        export QB_X_SESSION_INSIDE=1
        exec dbus-run-session -- bash "$0" "$@"
    fi
    trap qb_x_session_cleanup EXIT
}

qb_x_session_start() {
    local want_tray=${1:-}
    local tool
    [ -x "$QB_BIN/quillbarrow" ] || qb_skip "the desktop program was not built ($QB_BIN/quillbarrow)"
    for tool in Xvfb xdotool import /usr/bin/python3; do
        command -v "$tool" >/dev/null || qb_skip "$tool is not installed (scripts/bootstrap installs it)"
    done
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || qb_skip "python3-pyatspi is not installed"
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || qb_skip "at-spi-bus-launcher (at-spi2-core) is not installed"

    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
    done
    Xvfb ":$display" -screen 0 1280x900x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    QB_X_PIDS+=($!)
    export DISPLAY=":$display"
    local up=""
    for _ in $(seq 100); do
        if xdotool getdisplaygeometry >/dev/null 2>&1; then up=1; break; fi
        sleep 0.1
    done
    [ -n "$up" ] || qb_skip "the X server did not start on $DISPLAY"

    "$launcher" --launch-immediately >/dev/null 2>&1 &
    QB_X_PIDS+=($!)
    if [ "$want_tray" = tray ]; then
        command -v trayer >/dev/null || qb_skip "trayer is not installed (scripts/bootstrap installs it)"
        trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel \
            --height 24 >/dev/null 2>&1 &
        QB_X_PIDS+=($!)
    fi
    # The accessibility bus needs a moment before the program may connect to it.
    for _ in $(seq 50); do
        /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' >/dev/null 2>&1 && break
        sleep 0.1
    done
}

# Starts quillbarrow with its settings below HOME (QUILLBARROW_HOME); its PID in
# QB_PROGRAM_PID. QB_PROGRAM_WRAPPER (say "gdb -batch -ex run -ex bt --args") runs it
# under another program while a test is being debugged.
qb_start_quillbarrow() {
    local home=$1
    shift
    # shellcheck disable=SC2086
    QUILLBARROW_HOME="$home" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        QT_ACCESSIBILITY=1 ${QB_PROGRAM_WRAPPER:-} "$QB_BIN/quillbarrow" "$@" \
        >"$home/quillbarrow.out" 2>&1 &
    QB_PROGRAM_PID=$!
    QB_X_PIDS+=("$QB_PROGRAM_PID")
}

qb_screenshot() {
    import -window root "$1"
}
