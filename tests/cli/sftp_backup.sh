#!/usr/bin/env bash
# quillbarrow-cli with an SFTP destination on OpenSSH's sshd (127.0.0.1, a host key and a
# user key made here): `add --dest sftp://`, a run refused while the host key is unknown
# (with its fingerprint), `set --accept-host-key` refusing a wrong fingerprint and taking
# the right one, backups with kept versions, `show --json`, and a restore as of each run
# compared byte for byte with a snapshot of the source taken then.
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

TEST_SSHD_KEY_PASSPHRASE="key-Phrase-42" test_sshd_start "$home" || die "no sshd"

src="$home/src"; dst="$home/remote/backup"
mkdir -p "$src/sub" "$home/remote"
id=$(q add --name Nas --source "$src" --dest "sftp://root@127.0.0.1:$port$dst" \
  --set DestSFTP_AuthMethod=1 --set "DestSFTP_KeyFile=$home/user_key" \
  --set VersionsKeepType=vkSameFolder --set DestFTP_TimeOut=10 \
  --set DestFTP_ReconnectRetries=1 --secret DestSFTP_KeyPassphrase <<<"key-Phrase-42") ||
  die "add --dest sftp:// failed"

out=$(q add --name Bad --source "$src" --dest "sftp://root:pw@127.0.0.1:$port/x" 2>&1)
check "a password in the address is refused" 64 "$?"
contains "why the address was refused" "carries no password" "$out"

json=$(q show "$id" --json)
contains "show --json names the type" '"Destination\\DestType": 4' "$json"
contains "show --json gives the port" '"Destination\\DestSFTP_Port": '"$port" "$json"
check "the passphrase is masked" "" "$(grep -F "key-Phrase-42" <<<"$json")"
contains "the destination as an address" "sftp://root@127.0.0.1:$port$dst" "$(q show "$id")"

echo one >"$src/a.txt"; echo bee >"$src/sub/b.txt"
out=$(q run "$id" 2>&1)
[ $? -ne 0 ] || fail "a run with an unknown host key succeeded"
contains "the refusal names the fingerprint" "$fingerprint" "$out"
[ -e "$dst/a.txt" ] && fail "a file was sent to an untrusted server"

out=$(q set "$id" --accept-host-key "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" 2>&1)
check "a wrong fingerprint is refused" 1 "$?"
contains "the refusal shows the real fingerprint" "$fingerprint" "$out"
q set "$id" --accept-host-key "$fingerprint" >/dev/null || fail "the right fingerprint was refused"
contains "known_hosts holds the key" "[127.0.0.1]:$port" "$(cat $(find "$home" -name known_hosts))"

moments=()
round() {
  q run "$id" --silent >"$home/run-$1.log" 2>&1 || fail "run $1: $(cat "$home/run-$1.log")"
  cp -a "$src" "$home/snap$1"
  moments[$1]=$(date '+%Y-%m-%d %H:%M:%S')
  sleep 2.1
}
round 1
check "a.txt arrived" one "$(cat "$dst/a.txt")"
echo two >"$src/a.txt"; echo cee >"$src/sub/c.txt"
round 2
check "a.txt replaced" two "$(cat "$dst/a.txt")"
check "no partial files on the server" "" "$(find "$dst" -name '*.qbpart-*')"
check "one version of a.txt kept" 1 "$(ls "$dst" | grep -c '^a.*\.txt$' | awk '{print $1 - 1}')"
for n in 1 2; do
  q restore "$id" --as-of "${moments[$n]}" --to "$home/out$n" >"$home/out$n.log" 2>&1 ||
    fail "restore as of run $n: $(cat "$home/out$n.log")"
  out=$(diff -r "$home/snap$n" "$home/out$n" 2>&1) || fail "as of run $n: $out"
done
check "no passphrase in any log" "" "$(grep -rlF "key-Phrase-42" "$home"/*.log "$XDG_STATE_HOME" 2>/dev/null)"
finish
