#!/usr/bin/env bash
# The Restore browser in a real X server, driven through its accessibility tree: a task
# with three runs' history, "Restore..." from the Task menu, the oldest moment on the
# time line, a restore refused while the task's run lock is held, then one file restored
# to a new folder and compared byte for byte with the source as it was then; a version
# opened with the (stand-in) desktop viewer. Leaves restore_browser.png and
# restore_browser_progress.png in the build folder.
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
src="$work/letters"
mkdir -p "$home" "$src/drafts"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
id=$(cli add --name "Letters" --source "$src" --dest "$work/backup" \
    --set VersionsKeepType=vkSameFolder --set DeleteKind=adkMoveSameFolder)
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Startup and Shutdown\StartupShutDownAtClose=0' >/dev/null

round() {  # round N: a run, then a snapshot of the source as that run saw it
    cli run "$id" --silent >"$work/run-$1.log" 2>&1 || {
        echo "FAIL: run $1: $(cat "$work/run-$1.log")" >&2
        exit 1
    }
    cp -a "$src" "$work/snap$1"
    sleep 2.1  # the next run's stamps fall in a later second
}
printf 'Dear Ann,\nthe first draft.\n' >"$src/letter.txt"
echo "notes" >"$src/drafts/notes.txt"
round 1
printf 'Dear Ann,\nthe second draft, longer than the first.\n' >"$src/letter.txt"
round 2
printf 'Dear Ann,\nthe final letter.\n' >"$src/letter.txt"
round 3

# The desktop's viewer: a stand-in that keeps a copy of the file it is asked to open.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<VIEWER
#!/bin/sh
cp -- "\$(printf '%s' "\$1" | sed 's|^file://||')" "$work/viewed.part" && mv "$work/viewed.part" "$work/viewed"
VIEWER
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# The task's run lock, which the driver holds for a while as a run would.
lock_name() {  # the task ID as its lock file is named: other bytes become _HH
    local id=$1 name="" c i
    for ((i = 0; i < ${#id}; i++)); do
        c=${id:i:1}
        if [[ $c =~ [A-Za-z0-9-] ]]; then name+=$c; else name+=$(LC_ALL=C printf '_%02X' "'$c"); fi
    done
    echo "$name"
}
lockfile="$home/state/locks/$(lock_name "$id").lock"

qb_x_session_start
qb_start_quillbarrow "$home"
shot="$QB_BIN/../restore_browser.png"
out="$work/restored"
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/restore_browser_driver.py" "$out" "$shot" \
    "$work/viewed" "$lockfile"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$QB_BIN/../restore_browser_failed.png" || true
    exit 1
fi

cmp "$work/snap1/letter.txt" "$out/letter.txt" || {
    echo "FAIL: the restored letter.txt is not the one of the first run" >&2
    exit 1
}
[ "$(ls -A "$out")" = "letter.txt" ] || {
    echo "FAIL: the restore wrote more than the chosen file: $(ls -A "$out")" >&2
    exit 1
}
cmp "$work/snap2/letter.txt" "$work/viewed" || {
    echo "FAIL: the viewer did not get the second run's letter.txt" >&2
    exit 1
}
for _ in $(seq 50); do  # the browser removes them as it closes
    compgen -G "$home/tmp/quillbarrow-view-*" >/dev/null || break
    sleep 0.1
done
! compgen -G "$home/tmp/quillbarrow-view-*" >/dev/null || {
    echo "FAIL: the copies for the viewer outlived the browser" >&2
    exit 1
}
grep -q "Restore finished." <(cli log "$id") || {
    echo "FAIL: the restore's lines are not in the task's log" >&2
    exit 1
}
echo "PASS"
