#!/usr/bin/env bash
# `quillbarrow-cli run --dry-run` of a task that backs up to an SSH server (OpenSSH's sshd
# on 127.0.0.1 with keys made here): the dry run only connects, lists and reads the
# index. The server's tree (every entry with its kind, time, size and content, a partial
# copy left by a crashed run included) stays as it was, and the dry run's decisions are
# the events of the real run that follows: new files in new folders, a replaced file
# with its version kept, unchanged files and an obsolete file deleted.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
[ "$(id -u)" -eq 0 ] || skip "sshd needs root to run its sessions"
[ -x /usr/sbin/sshd ] && [ -x /usr/bin/ssh-keygen ] || skip "openssh-server is not installed"
home=$(mktemp -d)
. "$QB_SOURCE_DIR/tests/support/test_sshd.sh"
cleanup() {
  test_sshd_stop
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
mkdir -p "$QUILLBARROW_HOME"
q() { "$cli" --config-dir "$home/cfg" "$@"; }

test_sshd_start "$home" || die "no sshd"

s="$home/src" remote="$home/remote" d="$home/remote/backup"
mkdir -p "$s/sub" "$remote"
id=$(q add --name SftpDry --source "$s" --dest "sftp://root@127.0.0.1:$port$d" \
  --set DestSFTP_AuthMethod=1 --set "DestSFTP_KeyFile=$home/user_key" \
  --set VersionsKeepType=vkSameFolder --set DeleteKind=adkDelete --set DestFTP_TimeOut=10 \
  --set DestFTP_ReconnectRetries=1 --set DestFTP_PauseBeforeRetry=0) || die "add --dest sftp:// failed"
q set "$id" --accept-host-key "$fingerprint" >/dev/null || die "the host key was not accepted"


for f in same changed gone sub/deep; do echo "old $f" >"$s/$f.txt"; touch -d '2 days ago' "$s/$f.txt"; done

# ---- before anything is on the server: the dry run would make the folders ----
before=$(tree_snapshot "$remote")
dry=$(q run "$id" --dry-run --json)
check "first dry run rc" 0 $?
check "first dry run leaves the server as it was" "$before" "$(tree_snapshot "$remote")"
check "first dry run lists every file" 4 "$(grep -c '"event":"copied"' <<<"$dry")"
real=$(q run "$id" --json)
check "first run rc" 0 $?
check "first dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
check "the run stored the files" "old sub/deep" "$(cat "$d/sub/deep.txt")"

# ---- every decision kind, and a partial copy a crashed run left behind ----
echo "new content" >"$s/changed.txt"
mkdir -p "$s/fresh/inner"
echo "brand new" >"$s/fresh/inner/new.txt"
rm "$s/gone.txt"
dead=$(sh -c 'echo $$')
leftover="$d/.same.txt.qbpart-$dead-0-0000abcd"
echo "half a file" >"$leftover"
sleep 1.1  # a change to the server's folders would show in their times
before=$(tree_snapshot "$remote")
tmp_before=$(ls -A "$home/qbhome/tmp" 2>/dev/null)
dry=$(q run "$id" --dry-run --json)
check "dry run rc" 0 $?
check "server tree byte-identical after the dry run" "$before" "$(tree_snapshot "$remote")"
check "dry run leaves no temporary file" "$tmp_before" "$(ls -A "$home/qbhome/tmp" 2>/dev/null)"
contains "dry run summary says so" '"dry_run":true' "$(tail -n1 <<<"$dry")"
real=$(q run "$id" --json)
check "run rc" 0 $?
check "dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
for kind in copied replaced versioned unchanged deleted; do
  contains "run has $kind" "\"event\":\"$kind\"" "$real"
done
check "the run made the new folders" "brand new" "$(cat "$d/fresh/inner/new.txt")"
[ -e "$leftover" ] && fail "the run left the partial copy (so the dry run's check proved nothing)"

# ---- nothing changed: the dry run and the run agree that nothing would happen ----
dry=$(q run "$id" --dry-run --json)
real=$(q run "$id" --json)
check "no-change dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
check "no-change summaries agree" "$(run_summary <<<"$real")" "$(run_summary <<<"$dry")"

finish
