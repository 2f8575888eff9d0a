#!/usr/bin/env bash
# A backup to OpenSSH's sshd (127.0.0.1) that logs in with a password, as sshd checks it:
# against the system's accounts. A throw-away account with a random name and password is
# made for the test and removed when it ends, whatever happens. The password travels on
# standard input only (chpasswd, `add --secret`), never on a command line; the files
# arrive owned by that account, and the password is in no log. Needs root, useradd,
# userdel and chpasswd; skips otherwise.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
[ "$(id -u)" -eq 0 ] || skip "a system account for the log-in needs root (CI runs as root)"
for tool in /usr/sbin/sshd /usr/bin/ssh-keygen /usr/sbin/useradd /usr/sbin/userdel /usr/sbin/chpasswd; do
  [ -x "$tool" ] || skip "$tool is not installed"
done
home=$(mktemp -d)
chmod 0755 "$home"
user="qbt$(od -An -N5 -tx1 /dev/urandom | tr -d ' \n')"
password="$(head -c 18 /dev/urandom | base64 | tr '/+' 'Zq')-7"
made=""
. "$QB_SOURCE_DIR/tests/support/test_sshd.sh"
cleanup() {
  test_sshd_stop
  [ -n "$made" ] && /usr/sbin/userdel -r -f "$user" >/dev/null 2>&1
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
mkdir -p "$QUILLBARROW_HOME"
q() { "$cli" --config-dir "$home/cfg" "$@"; }

/usr/sbin/useradd -m -d "$home/account" -s /bin/sh "$user" || die "useradd failed"
made=1
# printf is the shell's own: the password is on no process's command line.
printf '%s:%s\n' "$user" "$password" | /usr/sbin/chpasswd || die "chpasswd failed"

test_sshd_start "$home" "AuthorizedKeysFile none" "PubkeyAuthentication no" \
  "PasswordAuthentication yes" "KbdInteractiveAuthentication no" "PermitRootLogin no" \
  "UsePAM no" || die "no sshd"

src="$home/src"; dst="$home/account/backup"
mkdir -p "$src/sub"
echo one >"$src/a.txt"; echo bee >"$src/sub/b.txt"
id=$(q add --name Account --source "$src" --dest "sftp://$user@127.0.0.1:$port$dst" \
  --set DestFTP_TimeOut=10 --set DestFTP_ReconnectRetries=0 \
  --secret DestSFTP_Password <<<"$password") || die "add --dest sftp:// failed"
q set "$id" --accept-host-key "$fingerprint" >/dev/null || die "the host key was not accepted"

q run "$id" --silent >"$home/run.log" 2>&1 || fail "the run with the password: $(cat "$home/run.log")"
check "a.txt arrived" one "$(cat "$dst/a.txt" 2>/dev/null)"
check "sub/b.txt arrived" bee "$(cat "$dst/sub/b.txt" 2>/dev/null)"
check "written as the account that logged in" "$user" "$(stat -c %U "$dst/a.txt" 2>/dev/null)"

# The same account with another password: refused, nothing more sent.
other=$(q add --name Wrong --source "$src" --dest "sftp://$user@127.0.0.1:$port$home/account/wrong" \
  --set DestFTP_TimeOut=10 --set DestFTP_ReconnectRetries=0 \
  --secret DestSFTP_Password <<<"not-$password") || die "the second add failed"
out=$(q run "$other" 2>&1)
[ $? -ne 0 ] || fail "a run with a wrong password succeeded"
contains "the refusal names the password" "did not accept the password" "$out"
[ -e "$home/account/wrong" ] && fail "a folder was made without a log-in"

check "the password is in no log or output" "" \
  "$(grep -rlF "$password" "$home"/*.log "$XDG_STATE_HOME" "$QUILLBARROW_HOME" 2>/dev/null; grep -F "$password" <<<"$out")"
finish
