#!/usr/bin/env bash
# "Preview..." in the desktop program, driven through its accessibility tree: the dry
# run of a task lists a new file to copy and an unchanged one to skip, changes nothing,
# and "Run now" then runs the task. Leaves run_preview.png in the build folder.
# Env: QB_BIN, QB_SOURCE_DIR.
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
mkdir -p "$home" "$work/docs" "$work/backup"
echo "kept" >"$work/docs/kept.txt"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
cli add --name "Docs" --source "$work/docs" --dest "$work/backup" >/dev/null
cli run Docs >/dev/null
echo "fresh" >"$work/docs/fresh.txt"
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Startup and Shutdown\StartupShutDownAtClose=0' >/dev/null
before=$(cd "$work/backup" && find . -printf '%p %T@ %s\n' | sort)

qb_x_session_start
qb_start_quillbarrow "$home"
shot="$QB_BIN/../run_preview.png"
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/run_preview_driver.py" "$shot" "$work" "$before"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$QB_BIN/../run_preview_failed.png" || true
    exit 1
fi
[ "$(cat "$work/backup/fresh.txt")" = fresh ] || { echo "FAIL: Run now did not copy" >&2; exit 1; }
echo "PASS"
