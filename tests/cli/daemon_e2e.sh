#!/usr/bin/env bash
# quillbarrow-cli daemon and send on a fresh settings folder: a forwarded switch starts
# a task before the sender returns, a second daemon forwards and says one runs, tasks,
# groups and options changed with the CLI reach the running daemon and survive its end,
# /EXIT and SIGTERM end the daemon, another user is turned away, and the service unit.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill -KILL "$daemon_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export QUILLBARROW_HOME="$home/qb"
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
start_daemon() {
  "$cli" daemon "$@" >"$home/daemon.out" 2>&1 &
  daemon_pid=$!
  for _ in $(seq 100); do grep -q "daemon .* started" "$home/daemon.out" && return 0; sleep 0.05; done
  echo "FAIL: the daemon did not begin to listen"; cat "$home/daemon.out"; exit 1
}
# wait_exit: sets exit_status to the daemon's exit code, or "running" when it has not
# ended within 10 s
wait_exit() {
  exit_status=running
  for _ in $(seq 200); do
    if ! kill -0 "$daemon_pid" 2>/dev/null; then wait "$daemon_pid"; exit_status=$?; daemon_pid=; return; fi
    sleep 0.05
  done
}
finished_runs() { "$cli" log "$1" | grep -c 'Task finished\.$'; }
wait_runs() {  # wait_runs ID COUNT
  for _ in $(seq 200); do [ "$(finished_runs "$1")" -ge "$2" ] && return; sleep 0.05; done
}

mkdir -p "$home/src" "$home/dst"
echo data >"$home/src/a.txt"
"$cli" options --set 'Tasks Defaults\LogMaxSize=1000' >/dev/null
id=$("$cli" add --name "My Task" --source "$home/src" --dest "$home/dst")
"$cli" add --name "My" --source "$home/src" --dest "$home/dst/other" >/dev/null

# ---- no copy runs: send fails at once ----
out=$("$cli" send /RUNALL 2>&1)
check "send without a daemon rc" 1 $?
contains "send without a daemon says so" "no copy of the program is running" "$out"
"$cli" send >/dev/null 2>&1
check "send without switches is a usage error" 64 $?

# ---- a forwarded start has happened when send returns ----
start_daemon
"$cli" send '/RUNTASK=My Task'
check "send rc" 0 $?
contains "the run began before send returned" "Task started." "$("$cli" log "$id")"
wait_runs "$id" 1
check "the run finished" 1 "$(finished_runs "$id")"
check "the file was copied" data "$(cat "$home/dst/a.txt" 2>/dev/null)"
check "only the named task ran" "" "$(ls "$home/dst/other" 2>/dev/null)"

# ---- a second daemon hands its switches over, says one runs and ends ----
out=$("$cli" daemon "/RunTaskById=$id" 2>&1)
check "second daemon rc" 1 $?
contains "second daemon says so" "already running; it took the switches" "$out"
wait_runs "$id" 2
check "the forwarded ID started the task again" 2 "$(finished_runs "$id")"
check "the first daemon still runs" running "$(kill -0 "$daemon_pid" 2>/dev/null && echo running)"

# ---- the CLI's changes reach the daemon, and its end keeps them ----
mkdir -p "$home/dst/later"  # an absent destination would be a warning
later=$("$cli" add --name "Added Later" --source "$home/src" --dest "$home/dst/later" 2>"$home/add.err")
check "add beside the daemon rc" 0 $?
check "add beside the daemon prints no problem" "" "$(cat "$home/add.err")"
"$cli" send '/RUNTASK=Added Later'
check "send of the added task rc" 0 $?
wait_runs "$later" 1
check "the daemon ran the task added after its start" 1 "$(finished_runs "$later")"
check "the added task copied its file" data "$(cat "$home/dst/later/a.txt" 2>/dev/null)"
"$cli" set "$later" 'DestLocal='"$home/dst/moved" >/dev/null
"$cli" send "/RUNTASKBYID=$later"
wait_runs "$later" 2
check "the daemon ran the changed task with its new destination" data \
  "$(cat "$home/dst/moved/a.txt" 2>/dev/null)"
"$cli" options --set 'Global Performance\SchedulePauseMin=42' >/dev/null
"$cli" groups add "Made Beside" >/dev/null

# ---- another user is turned away ----
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  chmod 755 "$home"  # let nobody reach the program's folder, not the private run folder
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$cli" send /EXITNOW >/dev/null 2>&1
  check "another user's send fails" 1 $?
  check "the daemon still runs after it" running "$(kill -0 "$daemon_pid" 2>/dev/null && echo running)"
else
  echo "skip: the other-user check needs root, setpriv and the user nobody"
fi

# ---- /EXIT ends it ----
"$cli" send /exit
check "send /EXIT rc" 0 $?
wait_exit
check "the daemon ended on /EXIT" 0 "$exit_status"
check "its socket is gone" "" "$(ls "$QUILLBARROW_HOME/run/instance.sock" 2>/dev/null)"
check "the daemon's end kept the option set beside it" "Global Performance\SchedulePauseMin = 42" \
  "$("$cli" options | grep -F 'Global Performance\SchedulePauseMin =')"
check "the daemon's end kept the group made beside it" "Made Beside" "$("$cli" groups list)"
check "the daemon's end kept the task's new destination" "$home/dst/moved" \
  "$("$cli" show "$later" | grep -F 'DestLocal' | sed 's/^[^=]*= *//')"

# ---- SIGTERM ends it, also while switches arrived with the start ----
start_daemon /SUSPEND=ON
kill -TERM "$daemon_pid"
wait_exit
check "the daemon ended on SIGTERM" 0 "$exit_status"
check "the switch of the start was stored" "Main\\Suspend = 1" \
  "$("$cli" options | grep -F 'Main\Suspend =')"

# ---- /HELP lists the switches without starting ----
out=$("$cli" daemon /HELP)
check "daemon /HELP rc" 0 $?
contains "help names /RUNTASKBYID" "/RUNTASKBYID=ID" "$out"

# ---- the service unit ----
out=$(XDG_CONFIG_HOME="$home/config" PATH=/nonexistent "$cli" daemon --install-service 2>&1)
check "install-service without systemctl rc" 0 $?
contains "install-service says why it is not enabled" "systemctl was not found" "$out"
unit=$(cat "$home/config/systemd/user/quillbarrow.service" 2>/dev/null)
contains "unit starts the daemon" "ExecStart=\"$cli\" daemon" "$unit"
contains "unit keeps the settings folder" "Environment=\"QUILLBARROW_HOME=$QUILLBARROW_HOME/\"" "$unit"
contains "unit is enabled for the user's session" "WantedBy=default.target" "$unit"

finish
