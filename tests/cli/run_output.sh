#!/usr/bin/env bash
# What `quillbarrow-cli run` shows: what changed by default, every log line with -v, the
# errors alone with -q, one JSON object per event with --json, a summary at the end, a
# progress line on a terminal; and --dry-run, which lists exactly what the run then does
# and leaves every file as it was.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
py=/usr/bin/python3
# JSON events without the summary, kept-copy stamps made comparable.
events() { grep -v '"event":"summary"' | sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[^"]*\.txt/STAMP/g'; }

s="$home/src" d="$home/dst"
mkdir -p "$s/sub" "$d"
for f in same changed gone sub/deep; do echo "old $f" >"$s/$f.txt"; touch -d '2 days ago' "$s/$f.txt"; done
id=$(q add --name Show --source "$s" --dest "$d" --set VersionsKeepType=vkSameFolder --set DeleteKind=adkDelete)
# Keep the log across program starts (size 0 would start it afresh at each one).
q options --set 'Tasks Defaults\LogMaxSize=1000' >/dev/null

# ---- first run, default output: one line per copied file and the summary ----
out=$(q run "$id" 2>/dev/null)
check "first run rc" 0 $?
check "first run copied lines" 4 "$(grep -c '^copied ' <<<"$out")"
contains "copied line names both ends" "copied     $s/same.txt -> $d/same.txt" "$out"
check "first run summary" "Summary: 4 copied, 0 unchanged, 0 deleted, 0 errors, 0 warnings" \
  "$(tail -n1 <<<"$out" | sed -E 's/;.*//')"
contains "summary has bytes and duration" "; 43 B in 0:0" "$(tail -n1 <<<"$out")"

# ---- a run with every decision kind: dry run first, then the run ----
echo "new content" >"$s/changed.txt"
echo "brand new" >"$s/new.txt"
rm "$s/gone.txt"
before_src=$(tree_snapshot "$s") before_dst=$(tree_snapshot "$d")
before_log=$(q log "$id" | wc -l)
dry=$(q run "$id" --dry-run --json)
check "dry run rc" 0 $?
check "dry run leaves the source" "$before_src" "$(tree_snapshot "$s")"
check "dry run leaves the destination" "$before_dst" "$(tree_snapshot "$d")"
check "dry run writes no log line" "$before_log" "$(q log "$id" | wc -l)"
contains "dry run summary says so" '"dry_run":true' "$(tail -n1 <<<"$dry")"
real=$(q run "$id" --json)
check "json run rc" 0 $?
check "dry run lists what the run did" "$(events <<<"$dry")" "$(events <<<"$real")"
for kind in copied replaced versioned unchanged deleted; do
  contains "json has $kind" "\"event\":\"$kind\"" "$real"
done
contains "json event is typed" "{\"schema\":1,\"event\":\"copied\",\"path\":\"$s/new.txt\",\"destination\":\"$d/new.txt\",\"size\":10}" "$real"
summary=$(tail -n1 <<<"$real")
contains "json summary counts" '"copied":1,"replaced":1,"versioned":1,"unchanged":2,"moved":0,"synced_back":0,"deleted":1,"errors":0,"warnings":1,"bytes_copied":22' "$summary"
contains "json summary result" '{"schema":1,"event":"summary","result":"finished","dry_run":false,"exit_code":0' "$summary"
# Each line is one JSON document.
"$py" -c 'import json,sys; [json.loads(l) for l in sys.stdin]' <<<"$real" || fail "json lines do not parse"

# ---- the three levels of output, on a run that changes one file and skips one older ----
echo "again" >"$s/new.txt"
echo "newer copy" >"$d/same.txt"; touch -d '1 hour ago' "$d/same.txt"; touch -d '3 days ago' "$s/same.txt"
q set "$id" VersionsKeepType=vkNone DisableIndexFiles=1 >/dev/null
cp -a "$s" "$home/src.keep"; cp -a "$d" "$home/dst.keep"
declare -A lines
for mode in default -v -q; do
  rm -rf "$s" "$d"; cp -a "$home/src.keep" "$s"; cp -a "$home/dst.keep" "$d"
  if [ "$mode" = default ]; then lines[$mode]=$(q run "$id" 2>/dev/null); else lines[$mode]=$(q run "$id" "$mode" 2>/dev/null); fi
done
check "default: the change" 1 "$(grep -c "^replaced   $s/new.txt" <<<"${lines[default]}")"
check "default: the warning" 1 "$(grep -c '^WARNING: Skipping older file' <<<"${lines[default]}")"
check "default: no unchanged lines" 0 "$(grep -c 'Skipping unchanged' <<<"${lines[default]}")"
contains "default: summary" "Summary: 0 copied, 1 replaced, 2 unchanged" "${lines[default]}"
contains "-v: every log line, with task and time" "Show - " "${lines[-v]}"
contains "-v: unchanged files too" "Skipping unchanged" "${lines[-v]}"
contains "-v: the summary" "Summary: " "${lines[-v]}"
check "-q: nothing without errors" "" "${lines[-q]}"
q run "$id" -q -v >/dev/null 2>&1
check "-q with -v refused" 64 $?

# ---- errors reach every level; -q shows them alone ----
q sources "$id" add "$home/missing" >/dev/null
out=$(q run "$id" -q 2>/dev/null)
check "-q error rc" 1 $?
check "-q error line alone" "ERROR: Can't read folder \"$home/missing/\" (No such file or directory)." "$out"
out=$(q run "$id" 2>/dev/null)
contains "default shows the error too" "ERROR: Can't read folder \"$home/missing/\"" "$out"
contains "summary counts it" ", 1 error, " "$out"
q sources "$id" remove 2 >/dev/null

# ---- compressing tasks: the dry run lists the archives the run stores, makes none ----
# (run from an empty folder: nothing may land in the working folder either). The size
# of an archive is known only once it is made, so sizes are left out of the comparison.
sizeless() { events | sed -E 's/"size":[0-9]+/"size":N/'; }
zip=$(q add --name Zip --source "$s" --dest "$home/zip" --set CompressUse=1 --set CompressType=BUILTIN --set CompressFilename=a.zip)
cz="$home/czip"; mkdir -p "$cz/src/sub"; echo one >"$cz/src/one.txt"; echo deep >"$cz/src/sub/deep.txt"
czip=$(q add --name EachZipped --source "$cz/src" --dest "$cz/dst" --action move --set CompressUse=1 \
  --set CompressType=BUILTIN --set CompressSeparate=1)
mkdir -p "$home/cwd"
for task in "$zip" "$czip"; do
  before_src=$(tree_snapshot "$s"; tree_snapshot "$cz/src")
  dry=$(cd "$home/cwd" && q run "$task" --dry-run --json)
  check "processed dry run rc ($task)" 0 $?
  check "processed dry run leaves the sources ($task)" "$before_src" "$(tree_snapshot "$s"; tree_snapshot "$cz/src")"
  check "processed dry run writes nowhere ($task)" "" "$(ls -A "$home/cwd"; ls -d "$home/zip" "$cz/dst" 2>/dev/null)"
  real=$(q run "$task" --json)
  check "processed run rc ($task)" 0 $?
  check "processed dry run lists what the run did ($task)" "$(sizeless <<<"$dry")" "$(sizeless <<<"$real")"
  rm -rf "$home/zip" "$cz/dst"
done
check "the archive event" "{\"schema\":1,\"event\":\"copied\",\"path\":\"$cz/dst/sub/deep.txt.zip\",\"destination\":\"$cz/dst/sub/deep.txt.zip\",\"size\":N}" \
  "$(sizeless <<<"$real" | grep deep)"
check "the move took the sources" "" "$(find "$cz/src" -type f)"

# ---- a move: the dry run lists the moves and keeps the sources ----
m="$home/msrc"; mkdir -p "$m"; echo 1 >"$m/one.txt"; echo 2 >"$m/two.txt"
mv_id=$(q add --name Mover --source "$m" --dest "$home/mdst" --action move)
dry=$(q run "$mv_id" --dry-run --json)
check "move dry run keeps the sources" "2" "$(ls "$m" | wc -l)"
[ -e "$home/mdst" ] && fail "move dry run made the destination"
real=$(q run "$mv_id" --json)
check "move dry run lists what the run did" "$(events <<<"$dry")" "$(events <<<"$real")"
check "moved events" 2 "$(grep -c '"event":"moved"' <<<"$real")"

# ---- an empty source folder: the dry run and the run agree, first with nothing to lose,
# then with the index of a backup (the run refuses) ----
summary_of() { tail -n1 | sed -E 's/"dry_run":(true|false),//; s/,"duration_seconds":[0-9.e+-]+//'; }
e="$home/esrc"; mkdir -p "$e"
e_id=$(q add --name Empty --source "$e" --dest "$home/edst")
for stage in "nothing to lose" "a backup to lose"; do
  dry=$(q run "$e_id" --dry-run --json); dry_rc=$?
  real=$(q run "$e_id" --json); real_rc=$?
  check "empty source, $stage: exit codes" "$real_rc" "$dry_rc"
  check "empty source, $stage: events" "$(events <<<"$real")" "$(events <<<"$dry")"
  check "empty source, $stage: summaries" "$(summary_of <<<"$real")" "$(summary_of <<<"$dry")"
  [ "$stage" = "nothing to lose" ] && { echo kept >"$e/kept.txt"; q run "$e_id" >/dev/null; rm "$e/kept.txt"; }
done
contains "empty source with a backup is refused" '"event":"error"' "$real"

# ---- on a terminal: the progress line counts files and bytes of the total ----
big="$home/big"; mkdir -p "$big"
for i in 1 2 3 4; do head -c 3000000 /dev/zero >"$big/f$i.bin"; done
big_id=$(q add --name Big --source "$big" --dest "$home/bigdst")
# 2 MB/s for each file: two seconds a file, time enough for the progress line to show a
# rate and the time left.
q set "$big_id" 'Bandwidth\UseDefault=0' 'Bandwidth\Use=1' 'Bandwidth\Value=16000' \
  'Bandwidth\MeasureKind=bmkKBits' >/dev/null
"$py" - "$cli" "$home" "$big_id" >"$home/pty.out" <<'PY'
import os, pty, sys
cli, home, task = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.execv(cli, [cli, "--config-dir", home, "run", task])
out = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode("utf-8", "replace"))
sys.stdout.write("\nEXIT %d\n" % os.waitstatus_to_exitcode(status))
PY
pty_out=$(cat "$home/pty.out")
contains "pty run rc" "EXIT 0" "$pty_out"
contains "progress: files of the counted total" "/4 files, " "$pty_out"
contains "progress: bytes of the total" "/11.4 MB (" "$pty_out"
contains "progress: time left" " left" "$pty_out"
contains "summary through the terminal" "Summary: 4 copied, 0 unchanged, 0 deleted, 0 errors, 0 warnings; 11.4 MB in " "$pty_out"

finish
