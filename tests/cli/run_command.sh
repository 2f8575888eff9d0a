#!/usr/bin/env bash
# quillbarrow-cli run and log on a fresh settings folder: the outcome as exit code, the
# log lines on standard output (-v), the run lock between processes, Ctrl+C, and the log
# (its rotated generation included).
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
texts() { sed -E 's/^.* - [0-9]{4}-[0-9]{2}-[0-9]{2}( [0-9:]+)?: //'; }  # the lines without name and time

mkdir -p "$home/src" "$home/dst"
echo data >"$home/src/a.txt"
# Keep the log across program starts (size 0 would start it afresh at each one).
q options --set 'Tasks Defaults\LogMaxSize=1000' >/dev/null

# ---- refused starts: exit 3, the reasons on standard output as the log has them ----
bad=$(q add --name Inside --source "$home/src" --dest "$home/src/backup")
out=$(q run "$bad" -v 2>/dev/null)
check "invalid rc" 3 $?
check "invalid lines" $'Task started.\nERROR: Destination folder can\'t be placed under Source folder path!\nTask ABORTED!' \
  "$(texts <<<"$out")"
q run NoSuchTask >/dev/null 2>&1
check "unknown task rc" 3 $?
q run >/dev/null 2>&1
check "no task usage rc" 64 $?
q run "$bad" --fast >/dev/null 2>&1
check "unknown option usage rc" 64 $?

# ---- a run the destination ends: exit 2 (a disc destination is not supported) ----
id=$(q add --name Disc --source "$home/src" --dest "$home/dst")
q set "$id" DestType=dtCdDvd >/dev/null
out=$(q run "$id" --silent -v)
check "aborted rc" 2 $?
check "aborted first line" "Task started." "$(texts <<<"$out" | head -n1)"
check "aborted last line" "Task ABORTED!" "$(texts <<<"$out" | grep -v '^Summary: ' | tail -n1)"
contains "lines carry the task name" "Disc - " "$out"
lastrun=$(q show "$id" | grep -F 'ExtendedData\LastRun = ' | sed 's/^[^=]* = //')
[ -n "$lastrun" ] && [ "$lastrun" != "1899-12-30T00:00:00" ] || { echo "FAIL: LastRun not stored: [$lastrun]"; fails=$((fails + 1)); }
check "temporary folders removed" "" "$(ls -A "$home/tmp" 2>/dev/null)"

# ---- a run held by another process: "Already running.", exit 3 ----
lock="$home/state/locks/$id.lock"
out=$(flock "$lock" "$cli" --config-dir "$home" run "$id" 2>/dev/null)
check "locked rc" 3 $?
check "locked line" "WARNING: Already running." "$(texts <<<"$out")"

# ---- Ctrl+C stops the run like Stop: a globally suspended run waits until it comes ----
q options --set 'Main\Suspend=1' >/dev/null
: >"$home/interrupted.out"
"$cli" --config-dir "$home" run "$id" -v >"$home/interrupted.out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do grep -q 'Suspended Mode' "$home/interrupted.out" && break; sleep 0.1; done
kill -INT "$pid"
wait "$pid"
check "interrupted rc" 2 $?
check "interrupted last line" "Task ABORTED!" "$(texts <"$home/interrupted.out" | grep -v '^Summary: ' | tail -n1)"
q options --set 'Main\Suspend=0' >/dev/null

# ---- log: the task's own lines of the shared log file ----
other=$(q add --name 'Disc - Laptop' --source "$home/src" --dest "$home/dst")
q set "$other" DestType=dtCdDvd >/dev/null
q run "$other" >/dev/null
out=$(q log "$id")
check "log rc" 0 $?
check "log keeps its own lines only" "0" "$(grep -c 'Laptop' <<<"$out")"
check "log has every run" "2" "$(grep -c 'Task started.' <<<"$out")"
check "other task's log" "1" "$(q log "$other" | grep -c 'Task started.')"
q log NoSuchTask >/dev/null 2>&1
check "log unknown task rc" 1 $?
# The generation rotated at the size ceiling comes first, then the current file.
mv "$home/state/Quillbarrow.log" "$home/state/Quillbarrow.log.1"
q run "$id" >/dev/null 2>&1
check "log reads the rotated generation too" "3" "$(q log "$id" | grep -c 'Task started.')"

finish
