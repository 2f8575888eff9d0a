#!/usr/bin/env bash
# The desktop program in a real X server, driven through its accessibility tree: two
# groups and three tasks; a task started from the menu shows its log, a long one its
# progress and is stopped after the confirmation; closing hides the window to the tray
# and "/EXIT" from a second start ends the program. Leaves main_window.png in the build
# folder. Env: QB_BIN, QB_SOURCE_DIR.
set -euo pipefail
: "${QB_BIN:?}" "${QB_SOURCE_DIR:?}"
source "$QB_SOURCE_DIR/tests/e2e/x_session.sh"
qb_x_session_enter "$@"

work=$(mktemp -d)
cleanup_work() {
    qb_x_session_cleanup
    [ -n "${QB_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup_work EXIT

home="$work/home"
mkdir -p "$home" "$work/docs" "$work/photos"
for i in 1 2 3; do echo "note $i" >"$work/docs/note$i.txt"; done
head -c 2000000 /dev/urandom >"$work/photos/holiday.raw"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
cli groups add Documents >/dev/null
cli groups add Photos >/dev/null
cli add --name "Daily Documents" --source "$work/docs" --dest "$work/backup/docs" \
    --group Documents >/dev/null
# 64 kbit/s: two megabytes take minutes, time enough to watch and stop the run.
cli add --name "Photo Archive" --source "$work/photos" --dest "$work/backup/photos" \
    --group Photos --set 'Bandwidth\UseDefault=0' --set 'Bandwidth\Use=1' \
    --set 'Bandwidth\Value=64' --set 'Bandwidth\MeasureKind=bmkKBits' >/dev/null
cli add --name "Loose Notes" --source "$work/docs" --dest "$work/backup/notes" >/dev/null
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Startup and Shutdown\StartupShutDownAtClose=0' >/dev/null

qb_x_session_start tray
qb_start_quillbarrow "$home"
shot="$QB_BIN/../main_window.png"
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/main_window_driver.py" "$shot"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$QB_BIN/../main_window_failed.png" || true
    exit 1
fi
kill -0 "$QB_PROGRAM_PID" || { echo "FAIL: the program ended when its window closed" >&2; exit 1; }

echo "-- closing now ends the program: /EXIT from a second start"
cli options --set 'Startup and Shutdown\StartupShutDownAtClose=1' \
    --set 'Startup and Shutdown\StartupConfirmShutdown=0' >/dev/null
QUILLBARROW_HOME="$home" QT_QPA_PLATFORM=xcb "$QB_BIN/quillbarrow" /EXIT
for _ in $(seq 100); do kill -0 "$QB_PROGRAM_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$QB_PROGRAM_PID" 2>/dev/null; then
    echo "FAIL: /EXIT did not end the program" >&2
    exit 1
fi
wait "$QB_PROGRAM_PID" || {
    echo "FAIL: the program ended with an error" >&2
    cat "$home/quillbarrow.out" >&2
    exit 1
}
echo "PASS"
