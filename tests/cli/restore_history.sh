#!/usr/bin/env bash
# quillbarrow-cli restore and versions over histories made by real runs: every layout a
# task can write (versions beside the file or in the archive folder with and without
# structure, obsolete files renamed in place or moved away, ZIP per file, one ZIP for
# the run, an encrypted ZIP), restored as of each run's moment and compared byte for
# byte with a snapshot of the source taken then; then the refusals, which write nothing.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
command -v diff >/dev/null || skip "diff missing"

src="$home/src"
odd=$'sp ace \xff.txt'  # a name that is not UTF-8 must come back as the same bytes
mkdir -p "$src/sub"

# layout name | settings (";" between them); "history" layouts keep every state, the ZIP
# and encrypting ones only the latest
layouts=(
  "same|VersionsKeepType=vkSameFolder;DeleteKind=adkMoveSameFolder"
  "flat|VersionsKeepType=vkArcFolder;DeleteKind=adkMoveArcFolder"
  "tree|VersionsKeepType=vkArcFolder;VersionsKeepArcFolderKeepStruct=1;DeleteKind=adkMoveArcFolder;ArchiveFolderKeepStruct=1"
  "crypt|VersionsKeepType=vkSameFolder;DeleteKind=adkMoveSameFolder;CryptUse=1;CryptType=AES-256 (OpenSSL);secret:CryptPassword=crypt-secret"
  "zipeach|CompressUse=1;CompressSeparate=1"
  "zipone|CompressUse=1;CompressFilename=backup.zip"
  "zipsecret|CompressUse=1;CompressFilename=backup.zip;secret:CompressPassword=s3cret"
)
declare -A ids
for row in "${layouts[@]}"; do
  name=${row%%|*}
  sets=()
  secret=""
  IFS=';' read -ra assignments <<<"${row#*|}"
  for s in "${assignments[@]}"; do
    if [[ $s == secret:* ]]; then
      s=${s#secret:}
      sets+=(--secret "${s%%=*}")
      secret=${s#*=}
    else
      sets+=(--set "$s")
    fi
  done
  ids[$name]=$(q add --name "$name" --source "$src" --dest "$home/dst-$name" "${sets[@]}" <<<"$secret") ||
    die "cannot add task $name"
done

moments=()
round() {  # round N: run every task, keep a snapshot of the source and the moment
  for row in "${layouts[@]}"; do
    name=${row%%|*}
    q run "${ids[$name]}" --silent >"$home/run-$name-$1.log" 2>&1 ||
      fail "run $1 of $name: $(cat "$home/run-$name-$1.log")"
  done
  cp -a "$src" "$home/snap$1"
  moments[$1]=$(date '+%Y-%m-%d %H:%M:%S')
  sleep 2.1  # the next change and its stamps fall in a later second than the moment
}

echo one >"$src/a.txt"; echo bee >"$src/sub/b.txt"; echo dee >"$src/d.txt"
echo odd >"$src/$odd"; chmod 0640 "$src/sub/b.txt"
round 1
echo two >"$src/a.txt"; rm "$src/d.txt"; echo bee2 >"$src/sub/b.txt"
round 2
echo three >"$src/a.txt"; echo "dee again" >"$src/d.txt"; rm "$src/$odd"  # deleted at the top: a flat archive folder keeps no folder
round 3

same_tree() {  # same_tree DESCRIPTION EXPECTED ACTUAL
  local out
  out=$(diff -r "$2" "$3" 2>&1) || fail "$1: $out"
}

# ---- every state of every history layout as of each run ----
for name in same flat tree; do
  for n in 1 2 3; do
    out="$home/out-$name-$n"
    q restore "${ids[$name]}" --as-of "${moments[$n]}" --to "$out" >"$out.log" 2>&1 ||
      fail "restore $name as of run $n: $(cat "$out.log")"
    same_tree "$name as of run $n" "$home/snap$n" "$out"
  done
  q restore "${ids[$name]}" --to "$home/latest-$name" >/dev/null 2>&1 || fail "latest restore of $name"
  same_tree "$name latest" "$home/snap3" "$home/latest-$name"
  # A file gone from the tree comes back as its last content when it is named.
  q restore "${ids[$name]}" "$odd" --to "$home/named-$name" >/dev/null 2>&1 || fail "$name: named deleted file"
  cmp -s "$home/snap2/$odd" "$home/named-$name/$odd" || fail "$name: named deleted file differs"
  check "$name: mode kept" "640" "$(stat -c %a "$home/out-$name-1/sub/b.txt")"
  check "$name: time kept" "$(stat -c %Y "$home/snap1/sub/b.txt")" "$(stat -c %Y "$home/out-$name-1/sub/b.txt")"
  states=$(q versions "${ids[$name]}" a.txt | tail -n +2 | cut -f2 | tr '\n' ' ')
  check "$name: states of a.txt" "version version current " "$states"
  states=$(q versions "${ids[$name]}" d.txt | tail -n +2 | cut -f2 | tr '\n' ' ')
  check "$name: states of d.txt" "deleted current " "$states"
done

# ---- ZIP and encrypting layouts keep the latest state of each file ----
for name in crypt zipeach zipone zipsecret; do
  out="$home/out-$name"
  q restore "${ids[$name]}" --to "$out" >"$out.log" 2>&1 || fail "restore $name: $(cat "$out.log")"
  # A compressing or encrypting task never removes what was deleted from the source, so the files
  # of the last snapshot are compared one by one.
  (cd "$home/snap3" && find . -type f) | while IFS= read -r f; do
    cmp -s "$home/snap3/$f" "$out/$f" || echo "FAIL: $name: $f differs" >>"$home/zipfails"
  done
  q restore "${ids[$name]}" --as-of "${moments[1]}" --to "$out-1" >/dev/null 2>&1
  [ -e "$out-1/a.txt" ] && fail "$name: a.txt of run 3 restored as of run 1"
done
[ -s "$home/zipfails" ] && fail "$(cat "$home/zipfails")"

# ---- AES entries (other archivers write them) open with the task's password ----
if command -v 7z >/dev/null; then
  mkdir -p "$home/dst-aes"
  (cd "$home/snap3" && 7z a -tzip -mem=AES256 -ps3cret "$home/dst-aes/backup.zip" . >/dev/null) ||
    fail "7z could not write the AES archive"
  aes=$(q add --name aes --source "$src" --dest "$home/dst-aes" --set CompressUse=1 \
    --set CompressFilename=backup.zip --secret CompressPassword <<<s3cret)
  q restore "$aes" --to "$home/out-aes" >"$home/out-aes.log" 2>&1 || fail "AES restore: $(cat "$home/out-aes.log")"
  same_tree "AES archive" "$home/snap3" "$home/out-aes"
else
  echo "$test_name: 7z missing, AES entries not checked"
fi

log=$(q log "${ids[same]}")
contains "the restore's lines are in the task's log" "Restore started as of ${moments[1]}." "$log"
contains "the restore's summary is in the task's log" "Restore finished." "$log"

# ---- selected paths, dry run, JSON ----
q restore "${ids[same]}" sub --as-of "${moments[1]}" --to "$home/part" >/dev/null 2>&1
check "only the chosen folder" "sub" "$(ls "$home/part")"
same_tree "chosen folder" "$home/snap1/sub" "$home/part/sub"
out=$(q restore "${ids[same]}" --dry-run --to "$home/dry" 2>&1)
check "dry run rc" 0 $?
contains "dry run names the target" "write \"$home/dry/a.txt\"" "$out"
[ -e "$home/dry" ] && fail "the dry run wrote $home/dry"
json=$(q restore "${ids[same]}" a.txt --as-of "${moments[2]}" --to "$home/json" --json)
contains "json summary" '"written": 1' "$json"
check "json restored content" "two" "$(cat "$home/json/a.txt")"
# A name that is not UTF-8 still leaves a document every JSON reader takes.
json=$(q restore "${ids[same]}" --as-of "${moments[1]}" --dry-run --to "$home/jsondry" --json)
echo "$json" | python3 -c 'import json, sys; json.load(sys.stdin)' || fail "restore --json is not JSON: $json"
contains "restore json schema" '"schema": 1' "$json"
json=$(q versions "${ids[same]}" a.txt --json)
echo "$json" | python3 -c 'import json, sys; json.load(sys.stdin)' || fail "versions --json is not JSON: $json"
contains "versions json: the current copy is current until now" '"kind": "current",
      "replaced": null' "$json"

# ---- refusals: nothing is written ----
mkdir -p "$home/busy"; echo mine >"$home/busy/a.txt"
out=$(q restore "${ids[same]}" --to "$home/busy" 2>&1)
check "would overwrite rc" 3 $?
contains "would overwrite says so" "exists and would be overwritten" "$out"
check "would overwrite wrote nothing" "a.txt" "$(ls "$home/busy")"
check "would overwrite kept the file" "mine" "$(cat "$home/busy/a.txt")"

q set "${ids[zipsecret]}" --secret CompressPassword <<<wrong >/dev/null
out=$(q restore "${ids[zipsecret]}" --to "$home/badpass" 2>&1)
check "wrong password rc" 3 $?
contains "wrong password says so" "wrong password" "$out"
[ -n "$(ls -A "$home/badpass" 2>/dev/null)" ] && fail "a wrong password wrote files"

q set "${ids[crypt]}" --secret CryptPassword <<<wrong >/dev/null
out=$(q restore "${ids[crypt]}" a.txt --to "$home/badcrypt" 2>&1)
check "wrong encryption password rc" 1 $?
contains "wrong encryption password says so" "password right?" "$out"
[ -e "$home/badcrypt/a.txt" ] && fail "a wrong encryption password wrote a.txt"
check "wrong encryption password leaves no temporary file" "" "$(ls -A "$home/badcrypt" 2>/dev/null)"

gone=$(q add --name Gone --source "$src" --dest "$home/not-there")
out=$(q restore "$gone" --to "$home/fromgone" 2>&1)
check "missing destination rc" 3 $?
contains "missing destination says so" "is not there" "$out"
[ -e "$home/fromgone" ] && fail "a missing destination wrote $home/fromgone"

q restore "${ids[same]}" --overwrite sometimes >/dev/null 2>&1
check "bad overwrite rule rc" 64 $?
q restore "${ids[same]}" --as-of "yesterday" >/dev/null 2>&1
check "bad moment rc" 64 $?

# ---- in place: the file there is kept as a version first ----
echo "edited since" >"$src/a.txt"
q restore "${ids[same]}" a.txt --in-place --as-of "${moments[1]}" >/dev/null 2>&1
check "in place without --overwrite rc" 3 $?
check "in place without --overwrite kept the file" "edited since" "$(cat "$src/a.txt")"
q restore "${ids[same]}" a.txt --in-place --as-of "${moments[1]}" --overwrite always >/dev/null 2>&1
check "in place rc" 0 $?
check "in place content" "one" "$(cat "$src/a.txt")"
kept=$(find "$src" -maxdepth 1 -name 'a (Version *).txt')
[ -n "$kept" ] && check "overwritten file kept" "edited since" "$(cat "$kept")" || fail "no version kept in place"
check "no temporary files left" "" "$(find "$src" "$home"/out-* -name '.*qbrestore*')"

# ---- a restore and a run of the same task never overlap ----
lock_name() {  # the task ID as its lock file is named: other bytes become _HH
  local id=$1 out="" c i
  for ((i = 0; i < ${#id}; i++)); do
    c=${id:i:1}
    if [[ $c =~ [A-Za-z0-9-] ]]; then out+=$c; else out+=$(LC_ALL=C printf '_%02X' "'$c"); fi
  done
  echo "$out"
}
mkdir -p "$home/state/locks"
lockfile="$home/state/locks/$(lock_name "${ids[same]}").lock"
command -v flock >/dev/null || skip "flock missing"
# The holder becomes the sleep itself, so that ending it frees the lock.
(exec 9>"$lockfile"; flock -x 9; touch "$home/held"; exec sleep 60) &
holder=$!
for _ in $(seq 100); do [ -e "$home/held" ] && break; sleep 0.05; done
out=$(q restore "${ids[same]}" --to "$home/locked" 2>&1)
check "restore of a running task rc" 3 $?
contains "restore of a running task says so" "is running" "$out"
[ -e "$home/locked" ] && fail "a restore of a running task wrote $home/locked"
q restore "${ids[same]}" --dry-run --to "$home/locked" >/dev/null 2>&1
check "a dry run may look while the task runs" 0 $?
kill "$holder"; wait "$holder" 2>/dev/null
q restore "${ids[same]}" a.txt --to "$home/unlocked" >/dev/null 2>&1
check "restore once the run has ended rc" 0 $?

# ---- a stop leaves no partial file (a destination made by hand: a mirror is a folder) ----
mkdir -p "$home/handmade"
truncate -s 3G "$home/handmade/big.bin"
hand=$(q add --name Hand --source "$src" --dest "$home/handmade")
"$cli" --config-dir "$home" restore "$hand" --to "$home/stopped" >"$home/stopped.log" 2>&1 &
pid=$!
for _ in $(seq 200); do [ -n "$(find "$home/stopped" -name '.big.bin.qbrestore-*' 2>/dev/null)" ] && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid"
check "stopped rc" 2 $?
contains "stopped says so" "Restore ABORTED!" "$(cat "$home/stopped.log")"
check "stopped leaves nothing" "" "$(ls -A "$home/stopped")"

finish
