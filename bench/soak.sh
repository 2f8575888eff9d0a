#!/usr/bin/env bash
# soak.sh [MINUTES] [TASKS]: the daemon over a stretch of time. TASKS small tasks (default
# 100) on every-minute rules run for MINUTES minutes (default 10) while one task over a
# 20,000-file tree (gen_tree.sh small) is started again as soon as its run ends. Prints
# the runs done against the runs due per small task, the daemon's resident memory after
# each run of the big task, and the time from /EXIT to the end of the process.
#   QB_SOAK_QUEUE=1   one run at a time ("DisallowSimultaneousBackup"): the fair-queue case
#   QB_BIN            the folder of quillbarrow-cli (default build/bin)
# Everything lives in a temporary folder (QUILLBARROW_HOME too), removed at the end.
set -eu
minutes=${1:-10}
tasks=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
cli=${QB_BIN:-$here/../build/bin}/quillbarrow-cli
[ -x "$cli" ] || { echo "soak: no quillbarrow-cli at $cli" >&2; exit 1; }
work=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill -KILL "$daemon_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QUILLBARROW_HOME="$work/qb"
q() { "$cli" "$@"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Runs that ended with "Task finished." (with or without errors), from the run history:
# the log file rotates at its size ceiling during a long soak.
finished() {
  q history "$1" --limit 999999 | awk -F'\t' 'NR > 1 && ($6 == "finished" || $6 == "errors")' |
    wc -l
}

echo "soak: $tasks tasks every minute for $minutes minutes, queue=${QB_SOAK_QUEUE:-0}"
"$here/gen_tree.sh" small "$work/big-src"
mkdir -p "$work/small-src"
echo small >"$work/small-src/a.txt"
q options --set "Global Performance\\DisallowSimultaneousBackup=${QB_SOAK_QUEUE:-0}" >/dev/null
# A log file far above what the soak writes, so that no run's lines are cut away.
q options --set 'Tasks Defaults\LogMaxSize=2000000' >/dev/null
ids=()
for i in $(seq "$tasks"); do
  # A run found late starts late rather than being skipped, so every due run counts.
  id=$(q add --name "Minute $i" --source "$work/small-src" --dest "$work/dst/$i" \
    --set ScheduleSkipMissed=0)
  q schedule "$id" add minutely MinutellyValue=1 >/dev/null
  ids+=("$id")
done
big=$(q add --name Big --source "$work/big-src" --dest "$work/dst/big")

# The first run each rule is due at (one already due runs at the daemon's first tick).
first_due=()
for id in "${ids[@]}"; do
  when=$(q schedule "$id" list | awk -F'\t' 'NR == 2 { split($4, t, ","); print t[1] }')
  first_due+=("$(date -d "$when" +%s)")
done
"$cli" daemon >"$work/daemon.out" 2>&1 &
daemon_pid=$!
for _ in $(seq 200); do [ -S "$QUILLBARROW_HOME/run/instance.sock" ] && break; sleep 0.05; done
start=$(date +%s)
end=$((start + minutes * 60))
big_runs=0
echo "big task runs: resident memory of the daemon after each (KiB)"
while [ "$(date +%s)" -lt "$end" ]; do
  # Refused while it waits in the queue or runs: try again a moment later.
  q send /RUNTASK=Big >/dev/null 2>&1 || { sleep 1; continue; }
  while [ "$(finished "$big")" -le "$big_runs" ] && [ "$(date +%s)" -lt "$end" ]; do sleep 1; done
  done_now=$(finished "$big")
  [ "$done_now" -gt "$big_runs" ] || break
  big_runs=$done_now
  echo "  run $big_runs: $(rss_kib "$daemon_pid")"
done
elapsed=$(($(date +%s) - start))

exit_begin=$(date +%s%N)
q send /EXIT >/dev/null || true
while kill -0 "$daemon_pid" 2>/dev/null; do sleep 0.02; done
wait "$daemon_pid" || true
exit_ms=$((($(date +%s%N) - exit_begin) / 1000000))
daemon_pid=

# Due: one run at the first due time and one a minute after each. The five-second tick
# lets each start come up to five seconds late, and the next counts from that start: so
# between one run every 65 s and one every 60 s.
stop=$((start + elapsed))
due_total=0
due_least=0
done_total=0
fewest=
for i in "${!ids[@]}"; do
  first=${first_due[$i]}
  [ "$first" -lt "$start" ] && first=$start
  if [ "$first" -le "$stop" ]; then
    due_total=$((due_total + 1 + (stop - first) / 60))
    due_least=$((due_least + 1 + (stop - first) / 65))
  fi
  n=$(finished "${ids[$i]}")
  done_total=$((done_total + n))
  if [ -z "$fewest" ] || [ "$n" -lt "$fewest" ]; then fewest=$n; fi
done
echo "elapsed: ${elapsed}s; small tasks: $done_total runs done of $due_least-$due_total due" \
  "(the fewest any task ran: $fewest)"
echo "big task: $big_runs runs"
echo "from /EXIT to the end of the process: ${exit_ms} ms"
grep -F "started:" "$work/daemon.out" || true
