#!/usr/bin/env bash
# The daemon with the one-at-a-time run queue: forwarded command lines it refuses give
# the sender exit 1 and the reason (a table), a second daemon says one runs, /EXIT and
# SIGTERM cancel the starts waiting in the queue, /EXIT and /EXITNOW end the daemon while
# a run waits for a program, a program a run waits for ends when the daemon is killed,
# and a task that runs in one program is refused in the other (`run` and the daemon).
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill -KILL "$daemon_pid" 2>/dev/null
  for f in "$home"/hold*.pid; do [ -s "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
export QUILLBARROW_HOME="$home/qb"
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
command -v sleep >/dev/null || skip "no sleep program"

start_daemon() {
  "$cli" daemon >"$home/daemon.out" 2>&1 &
  daemon_pid=$!
  # The start line comes after the socket listens; a killed daemon leaves its socket file behind.
  for _ in $(seq 100); do grep -q "daemon .* started" "$home/daemon.out" && return 0; sleep 0.05; done
  die "the daemon did not begin to listen: $(cat "$home/daemon.out")"
}
# wait_exit SECONDS: sets exit_status to the daemon's exit code, or "running"
wait_exit() {
  exit_status=running
  for _ in $(seq $(($1 * 20))); do
    if ! kill -0 "$daemon_pid" 2>/dev/null; then wait "$daemon_pid"; exit_status=$?; daemon_pid=; return; fi
    sleep 0.05
  done
}
wait_file() { for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }
# alive PID: the process exists and is no zombie
alive() { [ -r "/proc/$1/stat" ] && [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat")" != Z ]; }
wait_gone() { for _ in $(seq 100); do alive "$1" || return 0; sleep 0.05; done; return 1; }

mkdir -p "$home/src"
echo data >"$home/src/a.txt"
cat >"$home/hold.sh" <<'SH'
#!/bin/sh
echo $$ > "$1"
exec sleep 600
SH
chmod +x "$home/hold.sh"
"$cli" options --set 'Global Performance\DisallowSimultaneousBackup=1' >/dev/null
hold_task() {  # hold_task PIDFILE: a task whose run waits for a program that runs long
  "$cli" add --name Hold --source "$home/src" --dest "$home/dst/hold" --set RunPrograms\\UseDefault=0 \
    --set RunPrograms\\Before=1 --set "RunPrograms\\BeforeProgramName=$home/hold.sh $1" \
    --set RunPrograms\\BeforeWaitProgram=1
}
hold=$(hold_task "$home/hold1.pid")
second=$("$cli" add --name Second --source "$home/src" --dest "$home/dst/second")
third=$("$cli" add --name Third --source "$home/src" --dest "$home/dst/third")

# ---- the start line, and a second daemon ----
start_daemon
contains "the daemon logs its start with the number of tasks" "started: 3 tasks" "$(cat "$home/daemon.out")"
out=$("$cli" daemon 2>&1)
check "a second daemon rc" 1 $?
contains "a second daemon says one runs" "a copy of the program is already running" "$out"

# ---- forwarded refusals: exit 1 and the reason; accepted lines exit 0 ----
"$cli" send /RUNTASK=Hold
check "send of the held task rc" 0 $?
wait_file "$home/hold1.pid" || die "the held task's program did not start"
while IFS='|' read -r switch rc reason; do
  out=$("$cli" send "$switch" 2>&1)
  check "send $switch rc" "$rc" $?
  [ -n "$reason" ] && contains "send $switch says why" "$reason" "$out"
done <<EOF_TABLE
/RUNTASK=Hold|1|task "Hold" is already running
/RUNTASKBYID=$hold|1|task "Hold" is already running
/RUNTASK=Second|0|
/RUNTASK=Second|1|task "Second" is already waiting in the run queue
/RUNTASK=No such task|1|there is no task named "No such task"
/RUNTASKBYID=nope|1|there is no task with the ID "nope"
/RUNTASK=|1|/RUNTASK names no task
/RUNGROUP=Nope|1|there is no group named "Nope"
/FOO|1|unknown switch /FOO
/Bogus=1|1|unknown switch /Bogus=1
/RUNTASK=Third|0|
EOF_TABLE
contains "the running copy logs a refusal" "refused a forwarded command line: unknown switch /FOO" \
  "$(cat "$home/daemon.out")"
# A second program's run of the task the daemon runs: refused, the reason said.
out=$("$cli" run Hold 2>&1)
check "run of the task the daemon runs rc" 3 $?
contains "run says where the task runs" 'task "Hold" is already running in another program' "$out"
contains "the queued start waits" "Waiting for the queue." "$("$cli" log "$second")"
states=$("$cli" status | awk -F'\t' 'NR > 1 { print $1 ":" $2 }' | sort | tr '\n' ' ')
check "status tells queued starts from the run" "Hold:yes Second:queued Third:queued " "$states"

# ---- /EXIT with starts waiting: they are cancelled and the daemon ends ----
"$cli" send /EXIT
check "send /EXIT rc" 0 $?
wait_exit 10
check "the daemon ended on /EXIT while starts waited" 0 "$exit_status"
for id in "$second" "$third"; do
  log=$("$cli" log "$id")
  contains "a waiting start was cancelled" "Task ABORTED!" "$log"
  grep -qF "Queue OK." <<<"$log" && fail "a waiting start ran after /EXIT: $log"
done
wait_gone "$(cat "$home/hold1.pid")" || fail "the waited-for program outlived the daemon's end"

# ---- SIGTERM waits for the ungrouped run; meanwhile only /EXITNOW is taken ----
"$cli" set "$hold" "RunPrograms\\BeforeProgramName=$home/hold.sh $home/hold2.pid" >/dev/null
start_daemon
"$cli" send /RUNTASK=Hold /RUNTASK=Second >/dev/null
wait_file "$home/hold2.pid" || die "the held task's program did not start again"
kill -TERM "$daemon_pid"
wait_exit 1
check "after one SIGTERM the ungrouped run may finish" running "$exit_status"
contains "SIGTERM cancelled the waiting start" "Task ABORTED!" "$("$cli" log "$second" | tail -n 1)"
out=$("$cli" send /RUNTASK=Third 2>&1)
check "a start sent while the session ends rc" 1 $?
contains "a start sent while the session ends is refused" "is ending" "$out"
"$cli" send /EXITNOW
check "send /EXITNOW while the session ends rc" 0 $?
wait_exit 10
check "/EXITNOW ends the daemon that waited for its run" 0 "$exit_status"

# ---- killed: the program its run waits for ends with it ----
"$cli" set "$hold" "RunPrograms\\BeforeProgramName=$home/hold.sh $home/hold3.pid" >/dev/null
start_daemon
"$cli" send /RUNTASK=Hold >/dev/null
wait_file "$home/hold3.pid" || die "the held task's program did not start a third time"
kill -KILL "$daemon_pid"
wait "$daemon_pid" 2>/dev/null
daemon_pid=
wait_gone "$(cat "$home/hold3.pid")" || fail "the waited-for program outlived the killed daemon"

# ---- the other way round: a `run` of the task goes on, the daemon refuses a start ----
"$cli" set "$hold" "RunPrograms\\BeforeProgramName=$home/hold.sh $home/hold4.pid" >/dev/null
"$cli" run Hold >"$home/run4.out" 2>&1 &
run_pid=$!
wait_file "$home/hold4.pid" || die "the run of the held task did not start its program"
start_daemon
out=$("$cli" send /RUNTASK=Hold 2>&1)
check "send of a task another program runs rc" 1 $?
contains "send says where the task runs" 'task "Hold" is already running in another program' "$out"
"$cli" send /EXIT >/dev/null
wait_exit 10
check "the daemon ended" 0 "$exit_status"
kill -TERM "$(cat "$home/hold4.pid")"
wait "$run_pid"

finish
