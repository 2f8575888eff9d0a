#!/usr/bin/env bash
# Whole runs of `quillbarrow-cli run` against real folders: backup, move and
# synchronisation, kept versions, every way of handling obsolete files, awkward file
# names, an unreadable source file and a destination that fills up. Each case checks the
# exact files left on both sides and the log lines that explain them.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m"; done
  chmod -R u+rwx "$home" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME="$home/xdg-data"  # the trash of recycled obsolete files
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
lacks() {  # lacks DESCRIPTION NEEDLE HAYSTACK
  if grep -qF -- "$2" <<<"$3"; then echo "FAIL: $1: [$2] unexpected in [$3]"; fails=$((fails + 1)); fi
}
q() { "$cli" --config-dir "$home/cfg" "$@"; }
texts() { sed -E 's/^.* - [0-9]{4}-[0-9]{2}-[0-9]{2}( [0-9:]+)?: //'; }  # the lines without name and time
# tree DIR: every file below DIR with its content, index files left out, one per line.
tree() { (cd "$1" && find . -type f ! -name '*.idx' -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
  printf '%s=%s\n' "$f" "$(head -c 40 "$f")"; done); }
# names DIR: the entries below DIR (files and folders), index files left out.
names() { (cd "$1" && find . -mindepth 1 ! -name '*.idx' -printf '%P\n' | LC_ALL=C sort); }
# fresh CASE: empty source and destination folders for one case, printed as "src dst".
fresh() { mkdir -p "$home/$1/src" "$home/$1/dst"; }
# put FILE TEXT [AGE]: writes a source file with a modification time AGE minutes ago
# (default 60), so that a later change is always newer at the 2-second resolution.
put() { mkdir -p "$(dirname "$1")"; printf '%s' "$2" >"$1"; touch -d "-${3:-60} minutes" "$1"; }
stamp='[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]-[0-9][0-9]-[0-9][0-9]'

# ---- backup: a first copy, then an unchanged run, then a changed file ----
fresh backup; s="$home/backup/src"; d="$home/backup/dst"
put "$s/a.txt" alpha; put "$s/sub/deeper/b.txt" beta; put "$s/empty.txt" ""
id=$(q add --name Backup --source "$s" --dest "$d")
out=$(q run -v "$id"); rc=$?
check "backup rc" 0 $rc
check "backup copies every file" "$(tree "$s")" "$(tree "$d")"
contains "copy line" "Copying \"$s/a.txt\" to \"$d/a.txt\"." "$(texts <<<"$out")"
contains "folder line" "Creating folder \"$d/sub/\"." "$(texts <<<"$out")"
contains "first run has no index" "Index file not found or can't be loaded." "$out"
out=$(q run -v "$id"); rc=$?
check "unchanged rc" 0 $rc
contains "unchanged line" "Skipping unchanged \"$s/sub/deeper/b.txt\"." "$(texts <<<"$out")"
lacks "nothing copied again" "Copying" "$out"
put "$s/a.txt" "alpha two" 30
out=$(q run -v "$id")
check "changed file copied" "alpha two" "$(cat "$d/a.txt")"
check "one copy line" 1 "$(grep -c '^.*: Copying ' <<<"$out")"

# ---- a newer destination file is kept, and said so (without the index, which would
# compare with the date recorded at the last copy) ----
q set "$id" DisableIndexFiles=1 >/dev/null
put "$d/a.txt" "edited at the destination" 1
out=$(q run -v "$id"); rc=$?
check "newer destination kept" "edited at the destination" "$(cat "$d/a.txt")"
contains "skip older line" "Skipping older file \"$s/a.txt\" (than \"$d/a.txt\")." "$(texts <<<"$out")"

# ---- move: the sources go, the copies stay; an older source does not overwrite ----
fresh move; s="$home/move/src"; d="$home/move/dst"
put "$s/one.txt" one; put "$s/in/two.txt" two; put "$s/keep.txt" "old source" 120
put "$d/keep.txt" "newer destination" 10
id=$(q add --name Move --source "$s" --dest "$d" --action move)
out=$(q run -v "$id")
check "move files" $'in/two.txt=two\nkeep.txt=newer destination\none.txt=one' "$(tree "$d")"
check "move leaves the older source" "keep.txt=old source" "$(tree "$s")"
contains "move line" "Moving \"$s/one.txt\" to \"$d/one.txt\"." "$(texts <<<"$out")"

# ---- synchronisation: new files both ways, then deletions on both sides ----
fresh sync; s="$home/sync/src"; d="$home/sync/dst"
put "$s/from-src.txt" s1; put "$s/both/gone-src.txt" g1; put "$d/from-dst.txt" d1; put "$d/gone-dst.txt" g2
put "$s/changed.txt" old 120; put "$d/changed.txt" newer 10
id=$(q add --name Sync --source "$s" --dest "$d" --action sync --set DeleteKind=adkDelete)
out=$(q run -v "$id"); rc=$?
check "sync rc" 0 $rc
expect=$'both/gone-src.txt=g1\nchanged.txt=newer\nfrom-dst.txt=d1\nfrom-src.txt=s1\ngone-dst.txt=g2'
check "sync source side" "$expect" "$(tree "$s")"
check "sync destination side" "$expect" "$(tree "$d")"
rm "$s/both/gone-src.txt" "$d/gone-dst.txt"
out=$(q run -v "$id"); rc=$?
check "sync deletions rc" 0 $rc
expect=$'changed.txt=newer\nfrom-dst.txt=d1\nfrom-src.txt=s1'
check "sync deletions source side" "$expect" "$(tree "$s")"
check "sync deletions destination side" "$expect" "$(tree "$d")"
contains "obsolete destination line" "Deleting obsolete file \"$d/both/gone-src.txt\"." "$(texts <<<"$out")"
contains "obsolete source line" "Deleting obsolete file \"$s/gone-dst.txt\"." "$(texts <<<"$out")"
check "empty folder removed" "" "$(find "$d" -name both)"
out=$(q run -v "$id")
lacks "a deleted entry is forgotten" "obsolete" "$out"

# ---- versions beside the file, with a quota of 2 ----
fresh vsame; s="$home/vsame/src"; d="$home/vsame/dst"
id=$(q add --name Versions --source "$s" --dest "$d")
q set "$id" VersionsKeepType=vkSameFolder VersionsKeepFilesNum=2 >/dev/null
for n in 1 2 3 4; do
  put "$s/report.doc" "v$n" $((100 - n * 10))
  out=$(q run -v "$id")
done
check "current file" "v4" "$(cat "$d/report.doc")"
kept=$(names "$d" | grep -c "^report (Version $stamp)\.doc$")
check "two versions kept" 2 "$kept"
check "the newest versions" $'v2\nv3' "$(cd "$d" && for f in report\ \(Version*; do cat "$f"; echo; done)"
contains "quota line" "Deleting old file version stored over quota \"$d/report (Version " "$(texts <<<"$out")"
contains "version line" "Saving \"$d/report.doc\" file version to \"$d/report (Version " "$(texts <<<"$out")"

# ---- versions in an archive folder that keeps the structure ----
fresh varc; s="$home/varc/src"; d="$home/varc/dst"
put "$s/sub/README" first 90
id=$(q add --name Archive --source "$s" --dest "$d")
q set "$id" VersionsKeepType=vkArcFolder "VersionsKeepArcFolder=$home/varc/versions" VersionsKeepArcFolderKeepStruct=1 >/dev/null
q run -v "$id" >/dev/null
put "$s/sub/README" second 30
q run -v "$id" >/dev/null
check "archived version" "first" "$(cat "$home/varc/versions/sub/README (Version "*")" 2>/dev/null)"
check "version has no dot" 1 "$(names "$home/varc/versions" | grep -c "^sub/README (Version $stamp)$")"
check "destination current" "second" "$(cat "$d/sub/README")"

# ---- obsolete files: every kind, after a source file was deleted ----
# kind | extra settings | where d.txt must end up (relative to the case folder, '' = nowhere)
while IFS='|' read -r kind extra where; do
  c="obs-$kind"; fresh "$c"; s="$home/$c/src"; d="$home/$c/dst"
  put "$s/keep.txt" keep; put "$s/gone/d.txt" obsolete
  # shellcheck disable=SC2086
  id=$(q add --name "$c" --source "$s" --dest "$d")
  q set "$id" "DeleteKind=$kind" $extra >/dev/null
  q run -v "$id" >/dev/null
  rm "$s/gone/d.txt"
  out=$(q run -v "$id"); rc=$?
  check "$kind rc" 0 $rc
  check "$kind keeps the rest" "keep.txt=keep" "$(tree "$d" | grep -v obsolete)"
  found=$(cd "$home/$c" && find . -path ./src -prune -o -type f -name '*d*.txt' -printf '%P\n' | grep -v keep)
  if [ -z "$where" ]; then
    check "$kind removes the copy" "" "$found"
  else
    # shellcheck disable=SC2053  # $where is a pattern: the stamp is the time of the run
    [[ "$found" == $where ]] || { echo "FAIL: $kind: d.txt at [$found], expected [$where]"; fails=$((fails + 1)); }
    check "$kind keeps the content" "obsolete" "$(cat "$home/$c/$found" 2>/dev/null)"
  fi
  case $kind in
    adkDelete) contains "delete line" "Deleting obsolete file \"$d/gone/d.txt\"." "$(texts <<<"$out")"
               contains "empty folder line" "Deleting empty obsolete folder: $d/gone" "$(texts <<<"$out")" ;;
    adkDeleteRecycle) contains "recycle line" "Deleting obsolete file \"$d/gone/d.txt\" to Recycle Bin." "$(texts <<<"$out")"
               contains "trash info" "Path=$d/gone/d.txt" "$(cat "$XDG_DATA_HOME"/Trash/info/d*.trashinfo 2>/dev/null)" ;;
    adkMoveSameFolder|adkMoveArcFolder) contains "$kind line" "Saving obsolete file \"$d/gone/d.txt\" to \"" "$(texts <<<"$out")" ;;
    adkLeave) lacks "leave writes no line" "obsolete" "$out" ;;
  esac
done <<EOF2
adkLeave||dst/gone/d.txt
adkDelete|DeleteEmptyFolders=1|
adkDeleteRecycle|DeleteEmptyFolders=0|
adkMoveSameFolder||dst/gone/d (Obsolete $stamp).txt
adkMoveArcFolder|ArchiveFolder=$home/obs-adkMoveArcFolder/deleted ArchiveFolderKeepStruct=1|deleted/gone/d (Obsolete $stamp).txt
EOF2
check "recycled file in the trash" "obsolete" "$(cat "$XDG_DATA_HOME"/Trash/files/d*.txt 2>/dev/null)"
check "recycle keeps the folder" "gone" "$(names "$home/obs-adkDeleteRecycle/dst" | grep gone)"

# ---- the obsolete quota: only the newest copies stay in the archive folder ----
fresh obsq; s="$home/obsq/src"; d="$home/obsq/dst"
id=$(q add --name ObsQuota --source "$s" --dest "$d")
# Its only file goes each time: an emptied source and a whole backup made obsolete.
q set "$id" DeleteKind=adkMoveArcFolder "ArchiveFolder=$home/obsq/deleted" KeepDeletedFilesNum=1 \
  AllowEmptySource=1 ObsoleteDeletionLimit=0 >/dev/null
for n in 1 2; do
  put "$s/x.txt" "round $n"; q run -v "$id" >/dev/null
  rm "$s/x.txt"; out=$(q run -v "$id")
done
check "one obsolete copy kept" "round 2" "$(cat "$home/obsq/deleted/"x*)"
contains "obsolete quota line" "Deleting obsolete file stored over quota \"$home/obsq/deleted/x (Obsolete " "$(texts <<<"$out")"

# ---- names with blanks, a newline, bytes that are not UTF-8, 255-byte components ----
fresh names; s="$home/names/src"; d="$home/names/dst"
long=$(printf 'L%.0s' $(seq 251)).txt
longdir=$(printf 'D%.0s' $(seq 255))
put "$s/with  two blanks .txt" blanks
put "$s/line"$'\n'"break.txt" newline
put "$s/latin1-"$'\xe9\xff'".txt" bytes
put "$s/$long" long
put "$s/$longdir/$long" "long in long"
id=$(q add --name Names --source "$s" --dest "$d")
out=$(q run -v "$id"); rc=$?
check "names rc" 0 $rc
check "names copied exactly" "$(names "$s")" "$(names "$d")"
diff -r -x '*.idx' "$s" "$d" >/dev/null || { echo "FAIL: names: contents differ"; fails=$((fails + 1)); }
out=$(q run -v "$id")
check "names unchanged next time" 0 "$(grep -c 'Copying' <<<"$out")"
rm "$s/line"$'\n'"break.txt"
q set "$id" DeleteKind=adkDelete >/dev/null
q run -v "$id" >/dev/null
check "odd obsolete name deleted" "" "$(names "$d" | grep break)"

# ---- an unreadable source file: one clear error, the others are copied ----
fresh unread; s="$home/unread/src"; d="$home/unread/dst"
put "$s/secret.txt" secret; put "$s/open.txt" open; chmod 000 "$s/secret.txt"
id=$(q add --name Unreadable --source "$s" --dest "$d")
if [ "$(id -u)" -eq 0 ]; then
  # root reads anything: run as nobody, who owns everything but the secret file.
  chown -R nobody "$home"; chown root "$s/secret.txt"; chmod o+x "$home"
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  run_as=()
fi
out=$("${run_as[@]}" "$cli" --config-dir "$home/cfg" run -v "$id" 2>&1); rc=$?
# The file is named in an error line with the system's reason; the run ends with errors.
check "unreadable rc" 1 "$rc"
contains "unreadable file named" "\"$s/secret.txt\"" "$(grep -E 'ERROR: .*Permission denied' <<<"$out")"
check "unreadable counted" 1 "$(grep -cE 'summary: .* 1 errors, 0 warnings' <<<"$out")"
check "the rest copied" "open.txt" "$(names "$d")"
contains "run finishes" "Task finished" "$out"
[ "$(id -u)" -eq 0 ] && chown -R root "$home"

# ---- a destination that fills up: nothing backed up is lost, no temporary file stays ----
fresh full; s="$home/full/src"; d="$home/full/dst"
if mount -t tmpfs -o size=1m,nr_inodes=64 quillbarrow-test "$d" 2>/dev/null; then
  mounted+=("$d")
  head -c 300000 /dev/urandom >"$s/first.bin"; touch -d '-60 minutes' "$s/first.bin"
  id=$(q add --name Full --source "$s" --dest "$d")
  q set "$id" MaxNumberOfRetries=2 PauseBeforeRetry=0 >/dev/null
  q run -v "$id" >/dev/null
  check "first copy" "" "$(cmp "$s/first.bin" "$d/first.bin" 2>&1)"
  saved=$(md5sum <"$d/first.bin")
  head -c 300000 /dev/urandom >"$s/first.bin"   # changed, still fits
  head -c 900000 /dev/urandom >"$s/huge.bin"    # never fits
  out=$(q run -v "$id"); rc=$?
  check "full rc" 2 $rc
  contains "out of space line" "ERROR: Destination location \"$d/\" out of free space" "$(texts <<<"$out")"
  # Two retries allowed, no pause between them: two error lines and no retry line.
  check "one error line per attempt" 2 "$(grep -c 'out of free space (free [0-9]* bytes, but needed 900000 bytes)!' <<<"$out")"
  lacks "no pause without a pause" "Retry attempts left" "$out"
  contains "aborted" "Task ABORTED!" "$out"
  check "no partial or temporary file" "$(printf 'first.bin')" "$(names "$d")"
  now=$(md5sum <"$d/first.bin")
  [ "$now" = "$saved" ] || [ "$now" = "$(md5sum <"$s/first.bin")" ] ||
    { echo "FAIL: full: first.bin is neither the old nor the new copy"; fails=$((fails + 1)); }

  # No inode left: the temporary copy cannot even be created. The old copy and the old
  # index stay, the error names the system's reason, and the run finishes with errors.
  fresh inodes; s="$home/inodes/src"; d="$home/inodes/dst"
  mount -t tmpfs -o size=1m,nr_inodes=4 quillbarrow-test "$d" && mounted+=("$d")
  put "$s/a.txt" old
  id=$(q add --name Inodes --source "$s" --dest "$d")
  q run -v "$id" >/dev/null
  index=$(cd "$d" && ls -1 -- *.idx)
  saved=$(md5sum <"$d/$index")
  put "$s/a.txt" new 10; put "$s/b.txt" b 10
  out=$(q run -v "$id"); rc=$?
  check "inodes rc" 1 $rc
  contains "inodes error" "ERROR: Can't copy file \"$s/a.txt\" to \"$d/a.txt\"! (Description: No space left on device; System error code: 28)." "$(texts <<<"$out")"
  contains "index not saved" "ERROR: Index file can't be saved." "$out"
  check "old copy kept" "a.txt=old" "$(tree "$d" | grep a.txt)"
  check "old index kept" "$saved" "$(md5sum <"$d/$index")"
  check "no temporary file" $'a.txt\nb.txt' "$(names "$d")"
else
  echo "local_backup_e2e: full destination cases skipped: mounting a tmpfs is not permitted here"
fi

finish
