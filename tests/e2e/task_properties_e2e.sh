#!/usr/bin/env bash
# A task made in the desktop program's properties dialog, driven through the accessibility
# tree: New Task, its name, source and destination, a daily schedule at 02:00, OK; the
# task list shows it with its next run, and Start copies its files. Leaves
# task_properties.png (the dialog) and task_properties_main.png (the main window with the
# new task) in the build folder. Env: QB_BIN, QB_SOURCE_DIR.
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
mkdir -p "$home" "$work/letters/2026"
echo "dear aunt" >"$work/letters/aunt.txt"
echo "dear bank" >"$work/letters/2026/bank.txt"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Startup and Shutdown\StartupShutDownAtClose=0' >/dev/null

# Dates and times in the plain form, so the expected next run can be written here: the
# next 02:00, tomorrow's unless the test runs before two in the morning.
export LC_ALL=C.UTF-8
if [ "$(date +%H)" -lt 2 ]; then day=$(date +%Y-%m-%d); else day=$(date -d tomorrow +%Y-%m-%d); fi

qb_x_session_start tray
qb_start_quillbarrow "$home"
dialog_shot="$QB_BIN/../task_properties.png"
main_shot="$QB_BIN/../task_properties_main.png"
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/task_properties_driver.py" \
    "$work/letters" "$work/backup" "$day" "$dialog_shot" "$main_shot"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$QB_BIN/../task_properties_failed.png" || true
    exit 1
fi

echo "-- the copies and the stored task"
for f in aunt.txt 2026/bank.txt; do
    cmp "$work/letters/$f" "$work/backup/$f" || { echo "FAIL: $f was not copied" >&2; exit 1; }
done
# Saved as well: the command line reads the task and its schedule from the settings.
stored=$(cli list | awk -F'\t' '$2 == "Nightly Letters" { print $5 }')
[ "$stored" = "$day 02:00:00" ] || {
    echo "FAIL: the stored task's next run is '$stored', not '$day 02:00:00'" >&2
    exit 1
}
echo PASS
