#!/usr/bin/env bash
# The desktop program in a real X server with German chosen as its language: menus, the
# group tree and the task list's columns speak German. Leaves main_window_de.png in the
# build folder (the screenshot the AppStream data shows). Env: QB_BIN, QB_SOURCE_DIR.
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
mkdir -p "$home" "$work/docs"
echo "Notiz" >"$work/docs/notiz.txt"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
cli groups add Dokumente >/dev/null
cli add --name "Tägliche Dokumente" --source "$work/docs" --dest "$work/backup" \
    --group Dokumente >/dev/null
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Interface Language\Language=German.lng' >/dev/null

qb_x_session_start
qb_start_quillbarrow "$home"
shot="$QB_BIN/../main_window_de.png"
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/main_window_german_driver.py" "$shot"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$QB_BIN/../main_window_de_failed.png" || true
    exit 1
fi
echo "PASS"
