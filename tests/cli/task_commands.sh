#!/usr/bin/env bash
# quillbarrow-cli task commands (list, show, add, set, duplicate, delete, groups) on a
# fresh settings folder. A refused command must change nothing: each refusal is followed
# by a check of the stored state.
set -u
cli="$QB_BIN/quillbarrow-cli"
py=/usr/bin/python3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
value() { q show "$1" | grep -F -- "$2 = " | head -n1 | sed 's/^[^=]* = //'; }

# ---- add prints the new ID alone; relative folders become absolute ----
mkdir -p "$home/work/src"
id=$(cd "$home/work" && q add --name Docs --source src /data/more --dest bk --set 'Compress\CompressLevel=9')
check "add rc" 0 $?
[[ "$id" =~ ^[0-9A-E]{21}$ ]] || { echo "FAIL: add printed [$id], not an ID"; fails=$((fails + 1)); }
check "sources" "$home/work/src" "$(value "$id" 'Source\SourceFolders\1\Folder')"
check "second source" "/data/more" "$(value "$id" 'Source\SourceFolders\2\Folder')"
check "destination" "$home/work/bk" "$(value "$id" 'Destination\DestLocal')"
check "set at add" "9" "$(value "$id" 'Compress\CompressLevel')"
check "the *.* filter" 'Filters\1\fnWildcard = *.*' "$(q show "$id" | grep -F 'fnWildcard')"
# A task that never ran: "never" in text, null in JSON, and no date of 1899 anywhere.
check "last run never" never "$(value "$id" 'ExtendedData\LastRun')"
check "no 1899 in show or list" 0 "$( (q show "$id"; q show "$id" --json; q list; q list --json) | grep -c 1899)"
check "never is null in JSON" "None None None" "$(q show "$id" --json | "$py" -c '
import json, sys
d = json.load(sys.stdin)
t = json.loads(sys.argv[1])["tasks"][0]
print(d["values"]["ExtendedData\\LastRun"], t["last_run"], t["next_run"])' "$(q list --json)")"

out=$(q list)
check "list header" $'ID\tTask Name\tType\tLast Run\tNext Run\tSource\tDestination' "$(head -n1 <<<"$out")"
check "list row" "$id"$'\tDocs\tBackup\tNever\tManually\t'"$home/work/src/..."$'\t'"$home/work/bk/" "$(sed -n 2p <<<"$out")"

q add --name Sync --source /a /b --dest /c --action sync >/dev/null 2>&1
check "sync with two sources rc" 1 $?
q add --name X --source /a --dest /c --group Nowhere >/dev/null 2>&1
check "unknown group rc" 1 $?
q add --name X --source /a >/dev/null 2>&1
check "add without --dest rc" 64 $?
check "refused adds add nothing" 2 "$(q list | wc -l)"

# ---- set: names qualified as far as needed; all or nothing ----
q set Docs 'FolderMonitor\Use=1' 'Bandwidth\Use=1' 'EventAlerts\UseDefault=0' 'TaskAction=taMove' \
  'DestType=dtFtp' 'ExtendedData\LastRun=2024-03-01T10:00:00'
check "set rc" 0 $?
check "folder monitor" 1 "$(value "$id" 'AutoRun\FolderMonitor\Use')"
check "bandwidth" 1 "$(value "$id" 'Bandwidth\Use')"
check "alerts" 0 "$(value "$id" 'EventAlerts\UseDefault')"
check "enumeration by name" taMove "$(value "$id" 'TaskAction')"
check "byte by literal" 1 "$(value "$id" 'Destination\DestType')"
check "date-time" "2024-03-01T10:00:00" "$(value "$id" 'ExtendedData\LastRun')"
q set Docs 'DestType=dtLocal' >/dev/null

before=$(q show "$id")
err=$(q set "$id" 'Compress\CompressLevel=3' 'Use=1' 2>&1)
check "ambiguous name rc" 1 $?
contains "ambiguity lists the keys" 'AutoRun\FolderMonitor\Use' "$err"
q set "$id" 'Compress\CompressLevel=3' 'NoSuchValue=1' >/dev/null 2>&1
check "unknown name rc" 1 $?
q set "$id" 'Compress\CompressLevel=3' 'CompressLevel=12' >/dev/null 2>&1
check "out of range rc" 1 $?
q set "$id" 'TaskAction=taNothing' >/dev/null 2>&1
check "unknown literal rc" 1 $?
q set "$id" 'ID=../../x' >/dev/null 2>&1
check "path as ID rc" 1 $?
check "refused sets change nothing" "$before" "$(q show "$id")"
q set NoSuchTask 'Name=x' >/dev/null 2>&1
check "missing task rc" 1 $?
q set "$id" >/dev/null 2>&1
check "set without values rc" 64 $?

# ---- a schedule rule, defined through import, shows its caption and next run ----
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0\\Tasks\\%s\\AutoRun\\Schedule\\1]\r\n"Enabled"=dword:00000001\r\n"Kind"="skDaily"\r\n"DailyEveryNumDays"="ed1st"\r\n' "$id" >"$home/rule.reg"
for day in Mondays Tuesdays Wednesdays Thursdays Fridays Saturdays Sundays; do
  printf '"Daily%s"=dword:00000001\r\n' "$day" >>"$home/rule.reg"
done
printf '"DailyUseStartTime"=dword:00000001\r\n"DailyStartTime"=hex:00,00,00,00,00,00,d8,3f\r\n' >>"$home/rule.reg"
q import "$home/rule.reg"
check "import rc" 0 $?
contains "rule caption and next run" "Schedule rule 1: Run every day; starting at 09:00:00. (next run: 2024-03-02T09:00:00)" "$(q show Docs)"
json=$(q show Docs --json | "$py" -c '
import json, sys
d = json.load(sys.stdin)
r = d["schedule"][0]
print(d["schema"], d["values"]["Name"], d["values"]["AutoRun\\Schedule\\ScheduleSkipMissed"], r["values"]["Kind"],
      r["values"]["DailyStartTime"], r["next_run"][10:19], d["source_folders"][1]["Folder"],
      d["source_folders"][1]["IncludeSubfolders"], d["texts"]["Next Run"].split(",")[0])')
# The scheduler's answer now: the missed runs of 2024 are skipped, the next is at 09:00.
check "json" "1 Docs True skDaily 09:00:00 T09:00:00 /data/more True 2024-03-02 09:00:00" "$json"

# ---- names shared by several tasks; duplicate; delete ----
dup=$(q duplicate Docs)
check "duplicate rc" 0 $?
check "duplicate name" "Docs duplicate" "$(value "$dup" Name)"
check "duplicate keeps the rule" skDaily "$(value "$dup" 'AutoRun\Schedule\1\Kind')"
err=$(q set "$dup" 'Name=Docs' 2>&1)
check "name of another task rc" 1 $?
contains "name of another task" 'already named "Docs"' "$err"
check "second duplicate gets a name of its own" "Docs duplicate (2)" "$(value "$(q duplicate Docs)" Name)"
q delete "Docs duplicate (2)"
# A store from before names were unique may still share one (here through a settings import).
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0\\Tasks\\%s]\r\n"Name"="Docs"\r\n' "$dup" >"$home/shared.reg"
q import "$home/shared.reg"
err=$(q show Docs 2>&1)
check "shared name rc" 1 $?
contains "shared name lists the IDs" "$id" "$err"
contains "shared name lists the IDs" "$dup" "$err"
q delete "$dup"
check "delete rc" 0 $?
q delete "$dup" >/dev/null 2>&1
check "delete again rc" 1 $?
check "one task left" "$id" "$(q list | sed -n '2p' | cut -f1)"

# ---- a protected task asks for its password; passwords are masked ----
q set Docs 'Protection\UseDefault=0' 'Protection\Password=s3cret' 'Reminder=usual' 2>"$home/err"
check "a password as Name=Value is refused" 1 $?
contains "the refusal names the safe form" "--secret Protection\Password" "$(cat "$home/err")"
q set Docs 'Protection\UseDefault=0' --secret 'Protection\Password' 'Reminder=usual' \
  --secret CryptPassword 'DestFTP_Address=ftp://me@host:2121/x' < <(printf 's3cret\nc\n')
check "protect rc" 0 $?
# An address holding a password (the command line refuses one) comes in with an import.
q export "$home/tree.reg" && sed -i 's|ftp://me@host|ftp://me:pw@host|' "$home/tree.reg" &&
  q import "$home/tree.reg" >/dev/null
check "import of an address with a password rc" 0 $?
check "masked" "********" "$(value "$id" 'Encrypt\CryptPassword')"
check "masked in the address" "ftp://me:********@host:2121/x" "$(value "$id" 'DestFTP_Address')"
q set Docs 'Name=Other' >/dev/null 2>&1 </dev/null
check "protected without password rc" 1 $?
echo wrong | q set Docs --password-stdin 'Name=Other' >/dev/null 2>&1
check "wrong password rc" 1 $?
echo wrong | q show Docs --show-secrets --password-stdin >/dev/null 2>&1
check "secrets need the password" 1 $?
check "protected task unchanged" Docs "$(value "$id" Name)"
echo s3cret | q set Docs --password-stdin 'Name=Papers'
check "right password rc" 0 $?
clear=$(echo s3cret | q show Papers --show-secrets --password-stdin)
check "clear secrets" c "$(grep -F 'CryptPassword = ' <<<"$clear" | sed 's/^.* = //')"
check "clear address" "ftp://me:pw@host:2121/x" "$(grep -F 'DestFTP_Address = ' <<<"$clear" | sed 's/^.* = //')"
q delete Papers >/dev/null 2>&1 </dev/null
check "protected delete rc" 1 $?

# ---- groups ----
q groups add Work && q groups add Home
check "groups add rc" 0 $?
q groups add Work >/dev/null 2>&1
check "existing group rc" 1 $?
q groups add work
check "other letter case rc" 0 $?
work=$(q add --name W --source /w --dest /x --group Work)
echo s3cret | q set Papers --password-stdin 'BelongToGroup=Work'
check "groups listed in order" $'Work\nHome\nwork' "$(q groups)"
q groups rename Work Office
check "rename rc" 0 $?
check "rename moves tasks" "$(printf '%s\n%s\n' "$id" "$work" | sort)" "$(q list --group Office | tail -n +2 | cut -f1 | sort)"
check "list of no group" 1 "$(q list --group '' | wc -l)"
q groups rename Home Office >/dev/null 2>&1
check "rename onto another rc" 1 $?
q groups reorder work Office Home
check "reorder rc" 0 $?
q groups reorder work Office >/dev/null 2>&1
check "partial reorder rc" 1 $?
q groups delete Office
check "delete group rc" 0 $?
check "groups after delete" $'work\nHome' "$(q groups)"
check "tasks keep their group text" Office "$(value "$work" 'ExtendedData\BelongToGroup')"
q groups delete Nope >/dev/null 2>&1
check "delete missing group rc" 1 $?
q groups rename >/dev/null 2>&1
check "groups usage rc" 64 $?

# ---- the stored form survives a restart of the store (export, import elsewhere) ----
q export "$home/all.reg"
mkdir "$home/second"
"$cli" --config-dir "$home/second" import "$home/all.reg"
check "moved tasks" "$(q list)" "$("$cli" --config-dir "$home/second" list)"
finish
