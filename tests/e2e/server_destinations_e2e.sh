#!/usr/bin/env bash
# The SFTP and S3 forms of the properties dialog's Destination page, driven through the
# accessibility tree as a person uses them: a new task to an SSH server (OpenSSH's sshd on
# 127.0.0.1 with a host key of this test), "Check Host Key..." shows the server's
# fingerprint and, trusted, writes it to known_hosts; a new task to an S3 bucket; both
# saved, reopened and found holding what was typed, the passphrase and the secret key
# stored as secrets (masked by `show`, nowhere else in the program's files). Leaves
# server_destinations_sftp.png, _hostkey.png and _s3.png in the build folder.
# Needs root for sshd (skips otherwise). Env: QB_BIN, QB_SOURCE_DIR.
set -euo pipefail
: "${QB_BIN:?}" "${QB_SOURCE_DIR:?}"
source "$QB_SOURCE_DIR/tests/e2e/x_session.sh"
[ "$(id -u)" -eq 0 ] || qb_skip "sshd needs root to run its sessions; this test runs as root in CI"
for tool in /usr/sbin/sshd /usr/bin/ssh-keygen; do
    [ -x "$tool" ] || qb_skip "$tool is not installed (Debian openssh-server)"
done
qb_x_session_enter "$@"

work=$(mktemp -d)
source "$QB_SOURCE_DIR/tests/support/test_sshd.sh"
cleanup_work() {
    test_sshd_stop || true
    qb_x_session_cleanup
    [ -n "${QB_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup_work EXIT

home="$work/home"
mkdir -p "$home" "$work/server/backups" "$work/letters"
echo "dear aunt" >"$work/letters/aunt.txt"
cli() { QUILLBARROW_HOME="$home" "$QB_BIN/quillbarrow-cli" "$@"; }
cli options --set 'Main\FirstStart=0' --set 'Startup and Shutdown\StartupShowSplash=0' \
    --set 'Startup and Shutdown\StartupShutDownAtClose=0' >/dev/null

# ---- the SSH server: a host key of its own, loopback only ----
test_sshd_start "$work" || { echo "FAIL: no sshd" >&2; exit 1; }

qb_x_session_start
qb_start_quillbarrow "$home"
shots="$QB_BIN/.."
if ! /usr/bin/python3 "$QB_SOURCE_DIR/tests/e2e/server_destinations_driver.py" \
    "$port" "$fingerprint" "$work/user_key" "$work/server/backups" \
    "$shots/server_destinations_sftp.png" "$shots/server_destinations_hostkey.png" \
    "$shots/server_destinations_s3.png"; then
    echo "--- program output" >&2
    cat "$home/quillbarrow.out" >&2 || true
    qb_screenshot "$shots/server_destinations_failed.png" || true
    exit 1
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
echo "-- the trusted host key is in known_hosts"
ssh-keygen -F "[127.0.0.1]:$port" -f "$home/known_hosts" >/dev/null ||
    fail "known_hosts has no entry for [127.0.0.1]:$port"
stored_key=$(ssh-keygen -F "[127.0.0.1]:$port" -f "$home/known_hosts" | grep -v '^#' | awk '{print $2, $3}')
[ "$stored_key" = "$(cut -d' ' -f1,2 "$work/host_key.pub")" ] || fail "known_hosts holds another key: $stored_key"

echo "-- the stored tasks"
value() {  # value TASK NAME [--show-secrets]: one stored value of a task
    local task=$1 name=$2
    shift 2
    cli show "$task" --json "$@" | /usr/bin/python3 -c '
import json, sys
name = sys.argv[1]
def walk(node):
    if isinstance(node, dict):
        for key, item in node.items():
            if key.split("\\")[-1] == name and not isinstance(item, (dict, list)):
                print(item)
                sys.exit(0)
            walk(item)
    elif isinstance(node, list):
        for item in node:
            walk(item)
walk(json.load(sys.stdin))
sys.exit("no value " + name)' "$name"
}
expect() {  # expect TASK NAME WANT [--show-secrets]
    local got
    got=$(value "$1" "$2" "${@:4}")
    [ "$got" = "$3" ] || fail "$1: $2 is '$got', not '$3'"
}
expect "To the server" DestType 4
expect "To the server" DestSFTP_Host 127.0.0.1
expect "To the server" DestSFTP_Port "$port"
expect "To the server" DestSFTP_User root
expect "To the server" DestSFTP_Folder "$work/server/backups"
expect "To the server" DestSFTP_AuthMethod 1
expect "To the server" DestSFTP_KeyFile "$work/user_key"
expect "To the server" DestSFTP_KeyPassphrase "********"
expect "To the server" DestSFTP_KeyPassphrase "correct horse battery" --show-secrets
expect "To the bucket" DestType 5
expect "To the bucket" DestS3_Endpoint "http://127.0.0.1:9000"
expect "To the bucket" DestS3_Region eu-central-1
expect "To the bucket" DestS3_Bucket photo-archive
expect "To the bucket" DestS3_Prefix laptop/
expect "To the bucket" DestS3_PathStyle True
expect "To the bucket" DestS3_AccessKey "********"
expect "To the bucket" DestS3_AccessKey AKIAQBEXAMPLE --show-secrets
expect "To the bucket" DestS3_SecretKey "********"
expect "To the bucket" DestS3_SecretKey "s3/Secret+Value" --show-secrets

echo "-- no secret in any other file of the program"
for secret in "correct horse battery" "s3/Secret+Value"; do
    if grep -rlF --exclude='settings.db*' "$secret" "$home" >/dev/null; then
        fail "the secret '$secret' is in $(grep -rlF --exclude='settings.db*' "$secret" "$home" | head -n 3)"
    fi
done
echo PASS
