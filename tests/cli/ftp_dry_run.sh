#!/usr/bin/env bash
# `quillbarrow-cli run --dry-run` of a task that backs up to an FTP server (pyftpdlib on
# 127.0.0.1): the dry run only connects, lists and reads the index. It runs against the
# same tree served read-only, so any upload, folder, rename or delete would fail and
# show; the server's tree stays byte for byte as it was; and its decisions are the
# events of the real run that follows (new files in a new folder, a replaced file with
# its version kept, unchanged files, an obsolete file deleted).
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
python=/usr/bin/python3
if ! [ -x "$python" ] || ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
  skip "pyftpdlib for $python is not installed"
fi
home=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
q() { "$cli" --config-dir "$home/cfg" "$@"; }
password='dry-Secret-7'
s="$home/src" root="$home/ftproot" d="$home/ftproot/backup"
mkdir -p "$s/sub" "$root"

# start_server NAME [OPTIONS]: a server on the tree; its port goes to $started.
start_server() {
  local name=$1; shift
  "$python" "$QB_SOURCE_DIR/tests/support/ftp_test_server.py" --root "$root" --user backup \
    --password "$password" --port 0 "$@" >"$home/$name.out" 2>"$home/$name.log" &
  servers+=($!)
  for _ in $(seq 300); do grep -q '^READY ' "$home/$name.out" 2>/dev/null && break; sleep 0.1; done
  started=$(sed -n 's/^READY //p' "$home/$name.out")
}
start_server rw; port=$started
start_server ro --read-only; ro_port=$started
[ -n "$port" ] && [ -n "$ro_port" ] || die "the FTP servers did not start: $(cat "$home"/*.log)"


for f in same changed gone sub/deep; do echo "old $f" >"$s/$f.txt"; touch -d '2 days ago' "$s/$f.txt"; done
id=$(q add --name FtpDry --source "$s" --dest "$home/unused" 2>/dev/null)
q set "$id" DestType=dtFtp DestFTP_Address=127.0.0.1 DestFTP_Port="$port" DestFTP_Login=backup \
  --secret DestFTP_Password DestFTP_Encryption=WhenOffered DestFTP_Folder=/backup DestFTP_PassiveMode=1 DestFTP_TimeOut=10 \
  DestFTP_ReconnectRetries=1 DestFTP_PauseBeforeRetry=0 VersionsKeepType=vkSameFolder \
  DeleteKind=adkDelete <<<"$password" >/dev/null || die "the task could not be made an FTP task"

# ---- a dry run before anything is on the server: it would make the folders ----
dry=$(q run "$id" --dry-run --json)
check "first dry run rc" 0 $?
[ -e "$d" ] && fail "the dry run made the destination folder on the server"
check "first dry run lists every file" 4 "$(grep -c '"event":"copied"' <<<"$dry")"
real=$(q run "$id" --json)
check "first run rc" 0 $?
check "first dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"

# ---- every decision kind, the dry run against the read-only server ----
echo "new content" >"$s/changed.txt"
mkdir -p "$s/fresh/inner"
echo "brand new" >"$s/fresh/inner/new.txt"
rm "$s/gone.txt"
before=$(tree_snapshot "$root")
tmp_before=$(ls -A "$home/qbhome/tmp" 2>/dev/null)
q set "$id" DestFTP_Port="$ro_port" >/dev/null
dry=$(q run "$id" --dry-run --json)
check "dry run rc" 0 $?
check "server tree byte-identical after the dry run" "$before" "$(tree_snapshot "$root")"
check "dry run leaves no temporary file" "$tmp_before" "$(ls -A "$home/qbhome/tmp" 2>/dev/null)"
contains "dry run summary says so" '"dry_run":true' "$(tail -n1 <<<"$dry")"
q set "$id" DestFTP_Port="$port" >/dev/null
real=$(q run "$id" --json)
check "run rc" 0 $?
check "dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
for kind in copied replaced versioned unchanged deleted; do
  contains "run has $kind" "\"event\":\"$kind\"" "$real"
done
check "the run made the new folder" "brand new" "$(cat "$d/fresh/inner/new.txt")"

# ---- nothing changed: the dry run and the run agree that nothing would happen ----
q set "$id" DestFTP_Port="$ro_port" >/dev/null
dry=$(q run "$id" --dry-run --json)
q set "$id" DestFTP_Port="$port" >/dev/null
real=$(q run "$id" --json)
check "no-change dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
check "no-change summaries agree" "$(run_summary <<<"$real")" "$(run_summary <<<"$dry")"

finish
