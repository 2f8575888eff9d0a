#!/usr/bin/env bash
# quillbarrow-cli schedule, filters and sources: each change is stored where `show`
# finds it, and every refusal (exit 1, or 64 for a malformed command line) leaves the
# stored task exactly as it was.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}
q() { "$cli" --config-dir "$home" "$@"; }
value() { q show "$1" | grep -F -- "$2 = " | head -n1 | sed 's/^[^=]* = //'; }

mkdir -p "$home/src/sub" "$home/dst"
touch "$home/src/a.txt" "$home/src/a.bak" "$home/src/sub/b.doc"
id=$(q add --name Docs --source "$home/src" --dest "$home/dst")
sync=$(q add --name Mirror --source "$home/src" --dest "$home/dst" --action sync)

# ---- changes: command, expected exit code, stored value, expected value ----
while IFS='|' read -r args rc name expected; do
  [ -z "$args" ] && continue
  eval "set -- $args"
  q "$@" >/dev/null 2>&1
  check "$args: rc" "$rc" "$?"
  check "$args: $name" "$expected" "$(value "$id" "$name")"
done <<'CASES'
schedule Docs add daily At=02:00|0|AutoRun\Schedule\1\Kind|skDaily
schedule Docs list|0|AutoRun\Schedule\1\DailyStartTime|1899-12-30T02:00:00
schedule Docs add hourly Every=4|0|AutoRun\Schedule\2\HourlyValue|4
schedule Docs set 2 Kind=skMinutelly MinutellyValue=15|0|AutoRun\Schedule\2\MinutellyValue|15
schedule Docs disable 2|0|AutoRun\Schedule\2\Enabled|0
schedule Docs enable 2|0|AutoRun\Schedule\2\Enabled|1
schedule Docs add once OnceRunDate=2030-05-01 At=23:15|0|AutoRun\Schedule\3\OnceStartTime|1899-12-30T23:15:00
schedule Docs remove 3|0|AutoRun\Schedule\3\Kind|
filters Docs preset temporary|0|Filters\1\fnWildcard|*.TMP;*.BAK
filters Docs add exclude '*.doc'|0|Filters\1\fnWildcard|*.doc
filters Docs add include FilterKind=fikSize szKind=fiskGreaterThan szValue=5|0|Filters\1\szValue|5
filters Docs set 1 szValue=7|0|Filters\1\szValue|7
filters Docs move 1 down|0|Filters\2\szValue|7
filters Docs disable 2|0|Filters\2\Enabled|0
filters Docs remove 2|0|Filters\2\fnWildcard|*.TMP;*.BAK
sources Docs add "$home/more" --no-subfolders|0|Source\SourceFolders\2\IncludeSubfolders|0
sources Docs remove 2|0|Source\SourceFolders\2\Folder|
CASES

# ---- refusals: command, expected exit code; the task must not change ----
before=$(q show Docs; q show Mirror)
while IFS='|' read -r args rc; do
  [ -z "$args" ] && continue
  eval "set -- $args"
  q "$@" >/dev/null 2>&1
  check "$args: rc" "$rc" "$?"
done <<'REFUSALS'
schedule Docs add fortnightly|1
schedule Docs add daily At=25:00|1
schedule Docs add daily Every=15|1
schedule Docs add hourly At=02:00|1
schedule Docs set 9 HourlyValue=1|1
schedule Docs set 1 NoSuchValue=1|1
schedule Docs set 1 Kind=skYearly|1
schedule Docs remove 0|1
schedule Docs frobnicate 1|64
schedule Docs set 1|64
schedule Nobody list|1
filters Docs preset nosuch|1
filters Docs move 1 up|1
filters Docs move 3 down|1
filters Docs move 1 sideways|64
filters Docs add maybe '*.x'|64
filters Docs set 1 szKind=fiskHuge|1
filters Docs remove 4|1
sources Docs remove 2|1
sources Docs add ''|1
sources Mirror add /elsewhere|1
sources Docs|64
REFUSALS
check "refusals changed nothing" "$before" "$(q show Docs; q show Mirror)"

# ---- listings: captions, next runs and the filter preview ----
out=$(q schedule Docs list)
check "schedule header" $'#\tEnabled\tRule\tNext runs' "$(head -n1 <<<"$out")"
grep -q $'^1\tyes\tRun every day; starting at 02:00:00.\t[0-9-]*T02:00:00, ' <<<"$out" ||
  { echo "FAIL: daily rule row: $out"; fails=$((fails + 1)); }
check "five next runs" 5 "$(sed -n 2p <<<"$out" | cut -f4 | tr ',' '\n' | grep -c T02:00:00)"
grep -q 'Schedule rule 1: Run every day; starting at 02:00:00. (next run: ' <<<"$(q show Docs)" ||
  { echo "FAIL: show lacks the rule's caption and next run"; fails=$((fails + 1)); }

out=$(q filters Docs test)
check "preview keeps a.txt" "yes" "$(grep -F "$home/src/a.txt" <<<"$out" | cut -f1)"
check "preview drops a.bak" "no" "$(grep -F "$home/src/a.bak" <<<"$out" | cut -f1)"
grep -F "$home/src/a.bak" <<<"$out" | grep -qF 'rule 2: Exclude files matching the wildcard: "*.TMP;*.BAK"' ||
  { echo "FAIL: preview reason for a.bak: $out"; fails=$((fails + 1)); }
check "preview drops b.doc" "no" "$(grep -F "$home/src/sub/b.doc" <<<"$out" | cut -f1)"
check "presets listed" 12 "$(q filters presets | wc -l)"
check "sources list" $'#\tSubfolders\tFolder\n1\tyes\t'"$home/src" "$(q sources Docs list)"
exit $((fails > 0))
