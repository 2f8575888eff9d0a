#!/usr/bin/env bash
# A run killed with SIGKILL in the middle of a large file, then the next runs: the
# partial copy is never carried back by a synchronisation and is removed, a user's file
# that merely looks like one stays, and the temporary folder of the dead run goes while
# that of a live run stays.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
lacks() {  # lacks DESCRIPTION NEEDLE HAYSTACK
  if grep -qF -- "$2" <<<"$3"; then echo "FAIL: $1: [$2] unexpected in [$3]"; fails=$((fails + 1)); fi
}
q() { "$cli" --config-dir "$home/cfg" "$@"; }
# names DIR: the entries below DIR, index files left out.
names() { (cd "$1" && find . -mindepth 1 ! -name '*.idx' -printf '%P\n' | LC_ALL=C sort); }
# partials DIR: the partial copies below DIR, by their exact shape.
partials() { find "$1" -regextype posix-extended -regex '.*/\.[^/]+\.qbpart-[0-9]+-[0-9]+-[0-9a-f]{8}' -printf '%P\n'; }
# waits up to 20 s for a partial copy with some bytes in it below DIR
wait_partial() {
  for _ in $(seq 200); do
    [ -n "$(partials "$1")" ] && [ -n "$(find "$1" -name '.*.qbpart-*' -size +0)" ] && return 0
    sleep 0.1
  done
  return 1
}
tmp="$home/cfg/tmp"
s="$home/src"; d="$home/dst"
mkdir -p "$s" "$d"
head -c 65536 /dev/urandom >"$s/big.bin"
printf 'small' >"$s/small.txt"
printf 'mine' >"$d/x.qbpart"                        # a user's files with look-alike names
printf 'mine too' >"$d/.x.qbpart-12-3-1"
id=$(q add --name Sync --source "$s" --dest "$d" --action sync)
# 8 kbit/s: 1 KiB a second, so the 64 KiB file takes about a minute.
q set "$id" 'Bandwidth\UseDefault=0' 'Bandwidth\Use=1' 'Bandwidth\Value=8' \
  'Bandwidth\MeasureKind=bmkKBits' >/dev/null || die "bandwidth settings"

"$cli" --config-dir "$home/cfg" run -v "$id" >"$home/first.log" 2>&1 &
first=$!; pids+=("$first")
wait_partial "$d" || die "no partial copy appeared: $(cat "$home/first.log")"
kill -9 "$first"; wait "$first" 2>/dev/null
leftover=$(partials "$d")
check "one partial copy after the kill" 1 "$(grep -c . <<<"$leftover")"
dead_folders=$(find "$tmp" -mindepth 1 -maxdepth 1 -name '~Quillbarrow-*' -printf '%f\n')
check "the killed run left its temporary folder" 1 "$(grep -c . <<<"$dead_folders")"

# The next run: no bandwidth limit, so it completes.
q set "$id" 'Bandwidth\Use=0' >/dev/null
out=$(q run -v "$id" 2>&1); rc=$?
check "sync after the kill rc" 0 $rc
check "the copy is complete" "$(md5sum <"$s/big.bin")" "$(md5sum <"$d/big.bin")"
check "nothing partial came back to the source" $'big.bin\nsmall.txt' "$(names "$s" | grep -v '^\.x\.qbpart-12-3-1$\|^x\.qbpart$')"
check "the leftover is gone" "" "$(partials "$d")"
contains "leftover line" "Removed \"$d/$leftover\", a partial copy left by an ended run." "$out"
check "the user's look-alike stays" "mine" "$(cat "$d/x.qbpart")"
check "the user's hidden look-alike stays" "mine too" "$(cat "$d/.x.qbpart-12-3-1")"
# The look-alikes are the user's files: synchronised like any other.
check "look-alike synchronised" "mine" "$(cat "$s/x.qbpart" 2>/dev/null)"
contains "dead folder line" "Removed the temporary folder \"$tmp/$dead_folders/\" of an ended run." "$out"
check "the dead run's folder is gone" "" "$(find "$tmp" -maxdepth 1 -name "$dead_folders")"

# A run that is still alive keeps its folder and its partial copy: another task, still
# copying its own slow file while the next synchronisation runs.
s2="$home/src2"; d2="$home/dst2"
mkdir -p "$s2" "$d2"
head -c 65536 /dev/urandom >"$s2/slow.bin"
id2=$(q add --name Live --source "$s2" --dest "$d2")
q set "$id2" 'Bandwidth\UseDefault=0' 'Bandwidth\Use=1' 'Bandwidth\Value=8' \
  'Bandwidth\MeasureKind=bmkKBits' >/dev/null
"$cli" --config-dir "$home/cfg" run -v "$id2" >"$home/live.log" 2>&1 &
live=$!; pids+=("$live")
wait_partial "$d2" || die "the live run did not start copying: $(cat "$home/live.log")"
live_folder=$(find "$tmp" -mindepth 1 -maxdepth 1 -name '~Quillbarrow-*' -printf '%f\n')
check "the live run has its own folder" 1 "$(grep -c . <<<"$live_folder")"

# A partial copy in the source of a synchronisation, left by a killed pass back, is
# neither copied to the destination nor kept.
dead_pid=$(sh -c 'echo $$')
printf 'half' >"$s/.small.txt.qbpart-$dead_pid-0-0badc0de"
out=$(q run -v "$id" 2>&1); rc=$?
check "second sync rc" 0 $rc
check "no partial copy on either side" "" "$(partials "$s"; partials "$d")"
lacks "the partial copy is not copied" "qbpart-$dead_pid" "$(grep -F Copying <<<"$out")"
check "the live run's folder stays" "$live_folder" "$(find "$tmp" -maxdepth 1 -name "$live_folder" -printf '%f\n')"
check "the live run's partial copy stays" 1 "$(partials "$d2" | grep -c .)"
kill -0 "$live" 2>/dev/null || fail "the live run ended early: $(cat "$home/live.log")"
kill -9 "$live"; wait "$live" 2>/dev/null

# A backup never lists its destination: the killed run's note in its temporary folder
# leads the next run to the partial copy.
s3="$home/src3"; d3="$home/dst3"
mkdir -p "$s3/deep/er" "$d3"
head -c 65536 /dev/urandom >"$s3/deep/er/big.bin"
id3=$(q add --name Backup --source "$s3" --dest "$d3")
q set "$id3" 'Bandwidth\UseDefault=0' 'Bandwidth\Use=1' 'Bandwidth\Value=8' \
  'Bandwidth\MeasureKind=bmkKBits' >/dev/null
"$cli" --config-dir "$home/cfg" run -v "$id3" >"$home/backup.log" 2>&1 &
killed=$!; pids+=("$killed")
wait_partial "$d3" || die "the backup did not start copying: $(cat "$home/backup.log")"
kill -9 "$killed"; wait "$killed" 2>/dev/null
leftover=$(partials "$d3")
check "the killed backup left a partial copy" 1 "$(grep -c . <<<"$leftover")"
q set "$id3" 'Bandwidth\Use=0' >/dev/null
out=$(q run -v "$id3" 2>&1); rc=$?
check "backup after the kill rc" 0 $rc
contains "backup leftover line" "Removed \"$d3/$leftover\", a partial copy left by an ended run." "$out"
check "backup destination holds the whole copy only" "deep/er/big.bin" "$(cd "$d3" && find . -type f ! -name '*.idx' -printf '%P\n')"
check "backup copy complete" "$(md5sum <"$s3/deep/er/big.bin")" "$(md5sum <"$d3/deep/er/big.bin")"
check "no temporary folder stays" "" "$(find "$tmp" -mindepth 1 -maxdepth 1)"

finish
