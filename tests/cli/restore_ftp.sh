#!/usr/bin/env bash
# quillbarrow-cli restore from an FTP destination (pyftpdlib on 127.0.0.1): a history of
# three runs with a changed, a deleted and a re-created file, restored as of each run
# and compared byte for byte with a snapshot of the source taken then; the clear-text
# warning of plain FTP, and an index file too large to read.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
python=/usr/bin/python3
if ! [ -x "$python" ] || ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
  skip "pyftpdlib for $python is not installed"
fi
home=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
q() { "$cli" --config-dir "$home/cfg" "$@"; }
password='restore-Secret-7'
src="$home/src"; root="$home/ftproot"
mkdir -p "$src/sub" "$root/backup"

"$python" "$QB_SOURCE_DIR/tests/support/ftp_test_server.py" --root "$root" --user backup \
  --password "$password" --port 0 >"$home/server.out" 2>"$home/server.log" &
server=$!
for _ in $(seq 100); do grep -q '^READY ' "$home/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$home/server.out")
[ -n "$port" ] || die "the FTP server did not start: $(cat "$home/server.log")"

id=$(q add --name FtpRestore --source "$src" --dest "$home/unused")
q set "$id" DestType=dtFtp DestFTP_Address=127.0.0.1 DestFTP_Port="$port" DestFTP_Login=backup \
  --secret DestFTP_Password DestFTP_Encryption=WhenOffered DestFTP_Folder=/backup \
  DestFTP_PassiveMode=1 DestFTP_TimeOut=10 VersionsKeepType=vkSameFolder \
  DeleteKind=adkMoveSameFolder <<<"$password" >/dev/null || die "cannot make the FTP task"

# Archive folders named relative: the run puts them below the server's root.
kept=$(q add --name FtpKept --source "$src" --dest "$home/unused2")
q set "$kept" DestType=dtFtp DestFTP_Address=127.0.0.1 DestFTP_Port="$port" DestFTP_Login=backup \
  --secret DestFTP_Password DestFTP_Encryption=WhenOffered DestFTP_Folder=/kept \
  DestFTP_PassiveMode=1 DestFTP_TimeOut=10 VersionsKeepType=vkArcFolder \
  VersionsKeepArcFolder=archive/versions DeleteKind=adkMoveArcFolder \
  ArchiveFolder=archive/deleted <<<"$password" >/dev/null || die "cannot make the FTP task"
mkdir -p "$root/kept"

moments=()
round() {
  q run "$id" --silent >"$home/run-$1.log" 2>&1 || fail "run $1: $(cat "$home/run-$1.log")"
  q run "$kept" --silent >"$home/kept-$1.log" 2>&1 || fail "run $1 of FtpKept: $(cat "$home/kept-$1.log")"
  cp -a "$src" "$home/snap$1"
  moments[$1]=$(date '+%Y-%m-%d %H:%M:%S')
  sleep 2.1
}
echo one >"$src/a.txt"; echo bee >"$src/sub/b.txt"; echo dee >"$src/d.txt"
round 1
echo two >"$src/a.txt"; rm "$src/d.txt"
round 2
echo three >"$src/a.txt"; echo "dee again" >"$src/d.txt"
round 3

for n in 1 2 3; do
  q restore "$id" --as-of "${moments[$n]}" --to "$home/out$n" >"$home/out$n.log" 2>&1 ||
    fail "restore as of run $n: $(cat "$home/out$n.log")"
  out=$(diff -r "$home/snap$n" "$home/out$n" 2>&1) || fail "as of run $n: $out"
done
[ -n "$(ls -A "$root/archive/versions" 2>/dev/null)" ] || fail "the run kept no versions in /archive/versions"
for n in 1 2 3; do
  q restore "$kept" --as-of "${moments[$n]}" --to "$home/kept$n" >"$home/kept$n.log" 2>&1 ||
    fail "restore of FtpKept as of run $n: $(cat "$home/kept$n.log")"
  out=$(diff -r "$home/snap$n" "$home/kept$n" 2>&1) || fail "FtpKept as of run $n: $out"
done
states=$(q versions "$kept" a.txt | tail -n +2 | cut -f2 | tr '\n' ' ')
check "states of a.txt in relative archive folders" "version version current " "$states"
states=$(q versions "$id" a.txt | tail -n +2 | cut -f2 | tr '\n' ' ')
check "states of a.txt" "version version current " "$states"
check "no password in the output" "" "$(grep -rlF "$password" "$home"/out*.log)"
check "plain FTP: the clear text said once" 1 "$(grep -c 'travel in the clear' "$home/out1.log")"

# An index file far larger than a restore reads (sparse): not fetched, the dates it would
# give stay unknown, and the restore says why and goes on.
index="$root/backup/$id.idx"
cp "$index" "$home/index.saved"
truncate -s 300M "$index"
out=$(q versions "$id" a.txt 2>&1)
check "versions beside an oversized index rc" 0 $?
contains "the oversized index is named" "is larger than the 256 MB a restore reads" "$out"
mv "$home/index.saved" "$index"

# In place: a file goes back to its source folder, whatever the server calls the root;
# the file it replaces is kept beside it as a version.
q restore "$id" a.txt --in-place --as-of "${moments[1]}" --overwrite always >"$home/inplace.log" 2>&1 ||
  fail "in-place FTP restore: $(cat "$home/inplace.log")"
check "in-place FTP restore content" "one" "$(cat "$src/a.txt")"
kept=$(find "$src" -maxdepth 1 -name 'a (Version *).txt')
[ -n "$kept" ] && check "in-place FTP restore kept the replaced file" "three" "$(cat "$kept")" ||
  fail "in-place FTP restore kept no version"

q set "$id" --secret DestFTP_Password <<<wrong >/dev/null
q restore "$id" --to "$home/refused" >/dev/null 2>&1
check "wrong FTP password rc" 3 $?
[ -e "$home/refused" ] && fail "a refused FTP restore wrote $home/refused"

finish
