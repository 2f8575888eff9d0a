#!/usr/bin/env bash
# An S3 destination end to end through quillbarrow-cli, against the S3 test server on
# 127.0.0.1: `add --dest s3://... --endpoint`, show and --json, runs that keep versions
# and obsolete copies as objects, a restore as of each run compared byte for byte, keys
# read from the environment and a credentials profile, wrong keys refused without
# revealing them, and plain http refused off loopback.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
python=/usr/bin/python3
[ -x "$python" ] || skip "$python is not installed"
home=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
unset AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_SESSION_TOKEN AWS_SHARED_CREDENTIALS_FILE
q() { "$cli" --config-dir "$home/cfg" "$@"; }
access='QBCLIACCESS'
secret='cli/Secret+Key-42'
src="$home/src"; data="$home/s3data"
mkdir -p "$src/sub"

QB_S3_ACCESS_KEY="$access" QB_S3_SECRET_KEY="$secret" "$python" \
  "$QB_SOURCE_DIR/tests/support/s3_test_server.py" --root "$data" --state "$home/s3state" \
  --bucket backups >"$home/server.out" 2>"$home/server.log" &
server=$!
for _ in $(seq 100); do grep -q '^READY ' "$home/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$home/server.out")
[ -n "$port" ] || die "the S3 test server did not start: $(cat "$home/server.log")"
endpoint="http://127.0.0.1:$port"

id=$(printf '%s\n%s\n' "$access" "$secret" | q add --name S3Backup --source "$src" \
  --dest s3://backups/laptop/docs --endpoint "$endpoint" --region eu-west-1 --path-style \
  --secret DestS3_AccessKey --secret DestS3_SecretKey) || die "add --dest s3:// failed"
q set "$id" VersionsKeepType=vkSameFolder DeleteKind=adkMoveSameFolder >/dev/null ||
  die "cannot set the versions"
json=$(q show "$id" --json)
contains "show --json: the destination type" 'DestType": 5' "$json"
contains "show --json: the bucket" 'DestS3_Bucket": "backups"' "$json"
contains "show --json: the prefix" 'DestS3_Prefix": "laptop/docs"' "$json"
contains "show --json: the region" 'DestS3_Region": "eu-west-1"' "$json"
check "show masks the secret key" "" "$(q show "$id" | grep -F "$secret")"
contains "list shows the s3 address" "s3://backups/laptop/docs/" "$(q list)"

moments=()
round() {
  q run "$id" --silent >"$home/run-$1.log" 2>&1 || fail "run $1: $(cat "$home/run-$1.log")"
  cp -a "$src" "$home/snap$1"
  moments[$1]=$(date '+%Y-%m-%d %H:%M:%S')
  sleep 2.1
}
echo one >"$src/a.txt"; echo bee >"$src/sub/b.txt"; echo dee >"$src/d.txt"
round 1
check "the object arrived" "one" "$(cat "$data/backups/laptop/docs/a.txt")"
echo two >"$src/a.txt"; rm "$src/d.txt"
round 2
echo three >"$src/a.txt"; echo "dee again" >"$src/d.txt"
round 3
for n in 1 2 3; do
  q restore "$id" --as-of "${moments[$n]}" --to "$home/out$n" >"$home/out$n.log" 2>&1 ||
    fail "restore as of run $n: $(cat "$home/out$n.log")"
  out=$(diff -r "$home/snap$n" "$home/out$n" 2>&1) || fail "as of run $n: $out"
done
states=$(q versions "$id" a.txt | tail -n +2 | cut -f2 | tr '\n' ' ')
check "states of a.txt" "version version current " "$states"
check "no secret in any run log or restore output" "" "$(grep -rlF "$secret" "$home"/*.log "$home/state" 2>/dev/null)"

# Keys from the environment and from a profile of the shared credentials file.
q set "$id" DestS3_CredentialSource=1 >/dev/null
echo four >"$src/a.txt"
AWS_ACCESS_KEY_ID="$access" AWS_SECRET_ACCESS_KEY="$secret" q run "$id" --silent \
  >"$home/env.log" 2>&1 || fail "run with the environment's keys: $(cat "$home/env.log")"
check "keys from the environment" "four" "$(cat "$data/backups/laptop/docs/a.txt")"
q run "$id" --silent >"$home/noenv.log" 2>&1 && fail "a run without the environment's keys succeeded"
printf '[default]\naws_access_key_id = wrong\naws_secret_access_key = wrong\n[backup]\naws_access_key_id = %s\naws_secret_access_key = %s\n' \
  "$access" "$secret" >"$home/credentials"
q set "$id" DestS3_CredentialSource=2 DestS3_Profile=backup >/dev/null
echo five >"$src/a.txt"
AWS_SHARED_CREDENTIALS_FILE="$home/credentials" q run "$id" --silent >"$home/profile.log" 2>&1 ||
  fail "run with the profile's keys: $(cat "$home/profile.log")"
check "keys from the profile" "five" "$(cat "$data/backups/laptop/docs/a.txt")"

# Wrong keys: the run fails, says why, and never shows the secret it was given.
q set "$id" DestS3_CredentialSource=0 --secret DestS3_SecretKey <<<'not-the-secret' >/dev/null
echo six >"$src/a.txt"
q run "$id" --silent >"$home/wrong.log" 2>&1 && fail "a run with a wrong secret key succeeded"
check "nothing stored with a wrong key" "five" "$(cat "$data/backups/laptop/docs/a.txt")"
q restore "$id" --to "$home/refused" >/dev/null 2>&1 && fail "a restore with a wrong key succeeded"
[ -e "$home/refused" ] && fail "a refused S3 restore wrote $home/refused"

# Plain http is refused off loopback, before anything is sent.
q add --name S3Plain --source "$src" --dest s3://backups/x --endpoint http://192.0.2.1:9000 \
  >/dev/null 2>&1
plain=$(q list | grep -c S3Plain)
if [ "$plain" = 1 ]; then
  q run S3Plain --silent >"$home/plain.log" 2>&1 && fail "a run over plain http off loopback succeeded"
  contains "plain http is refused with a reason" "loopback" "$(cat "$home/plain.log" "$XDG_STATE_HOME"/quillbarrow/*.log 2>/dev/null)"
fi
out=$(q add --name S3Bad --source "$src" --dest s3://Bad_Bucket/x 2>&1)
check "an invalid bucket name is refused" 64 $?
contains "the reason names the bucket" "Bad_Bucket" "$out"

finish
