#!/usr/bin/env bash
# The run history from the terminal: runs of `run` and of the daemon are both recorded,
# `log --run` gives a run's lines after the shared log was emptied, `history --json` is
# typed, and `status` exits 1 for a failed or a stale task (a table of cases).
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
py=/usr/bin/python3
[ -x "$py" ] || skip "no /usr/bin/python3 to read the JSON"
runs_of() { "$cli" history "$1" --json | "$py" -c 'import json,sys; print(len(json.load(sys.stdin)["runs"]))'; }

mkdir -p "$home/src" "$home/dst"
echo data >"$home/src/a.txt"
id=$("$cli" add --name "Docs" --source "$home/src" --dest "$home/dst")

# ---- a run from the terminal ----
"$cli" run Docs >/dev/null
check "the CLI run finished" 0 $?
check "one run recorded" 1 "$(runs_of Docs)"
out=$("$cli" history Docs)
contains "history names the trigger" "command line" "$out"
contains "history names the result" "finished" "$out"

# ---- its lines survive the shared log being emptied ----
: >"$QUILLBARROW_HOME/state/Quillbarrow.log"
check "the shared log holds nothing of it" "" "$("$cli" log Docs 2>/dev/null)"
contains "an emptied log points at the history" "--last" "$("$cli" log Docs 2>&1 >/dev/null)"
lines=$("$cli" log Docs --run 1)
contains "log --run 1 starts with the start line" "Docs - " "$(head -n1 <<<"$lines")"
contains "log --run 1 has the start" "Task started." "$lines"
contains "log --run 1 has the end" "Task finished." "$lines"
check "log --last is run 1" "$lines" "$("$cli" log Docs --last)"
"$cli" log Docs --run 7 >/dev/null 2>&1
check "a run the history lacks" 1 $?
"$cli" log Docs --run x >/dev/null 2>&1
check "a run number that is no number" 64 $?

# ---- a run of the daemon ----
"$cli" daemon >"$home/daemon.out" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do grep -q "daemon .* started" "$home/daemon.out" && break; sleep 0.05; done
"$cli" send /RUNTASK=Docs
check "send rc" 0 $?
for _ in $(seq 200); do [ "$(runs_of Docs)" -ge 2 ] && break; sleep 0.05; done
check "the daemon's run is recorded beside the CLI's" 2 "$(runs_of Docs)"
"$cli" send /EXIT >/dev/null
for _ in $(seq 200); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.05; done
daemon_pid=

# ---- typed JSON ----
"$cli" history Docs --json | "$py" -c '
import json, re, sys
doc = json.load(sys.stdin)
assert doc["schema"] == 1, doc
newest, oldest = doc["runs"]
assert [newest["run"], oldest["run"]] == [2, 1], doc
for run in doc["runs"]:
    assert run["task_id"] and run["task_name"] == "Docs"
    assert run["result"] == "finished" and run["exit_code"] == 0
    assert isinstance(run["errors"], int) and isinstance(run["duration_seconds"], (int, float))
    assert run["first_error"] is None
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", run["started"]), run
    assert run["started"] <= run["ended"]
' || fail "history --json is not typed as documented"

# ---- status: exit codes for monitoring scripts (the cases build on each other) ----
while IFS='|' read -r what setup rc state; do
  [ -z "$what" ] && continue
  eval "$setup" >/dev/null 2>&1
  out=$("$cli" status 2>&1)
  check "status rc: $what" "$rc" $?
  contains "status says: $what" "$state" "$out"
done <<'CASES'
every task ran well|true|0|ok
a recent good run, a stale limit set|"$cli" set Docs Created=2020-01-01 StaleAfterDays=3|0|ok
no good run since a creation long ago|"$cli" add --name Old --source "$home/src" --dest "$home/dst3" && "$cli" set Old Created=2020-01-01 StaleAfterDays=3|1|STALE
the stale warning off|"$cli" set Old StaleAfterDays=0|0|ok
a failed last run|mv "$home/src" "$home/gone" && "$cli" run Docs|1|FAILED
a good run again|mv "$home/gone" "$home/src" && "$cli" run Docs|0|ok
CASES

"$cli" status --json | "$py" -c '
import json, sys
doc = json.load(sys.stdin)
assert doc["schema"] == 1 and doc["ok"] is True, doc
docs = [t for t in doc["tasks"] if t["name"] == "Docs"][0]
assert docs["running"] is False and docs["stale"] is False and docs["failed"] is False
assert docs["last_result"] == "finished"
assert isinstance(docs["last_good_age_seconds"], int)
assert docs["stale_after_days"] == 3
assert docs["next_run"] is None
old = [t for t in doc["tasks"] if t["name"] == "Old"][0]
assert old["last_run"] is None and old["last_good_run"] is None and old["stale_after_days"] is None
' || fail "status --json is not typed as documented"
finish
