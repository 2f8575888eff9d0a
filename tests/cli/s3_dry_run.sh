#!/usr/bin/env bash
# `quillbarrow-cli run --dry-run` of a task that backs up to S3-compatible storage (the S3
# test server on 127.0.0.1): the dry run only checks the bucket, lists and reads the
# index. The server's files (objects, their metadata, unfinished multipart uploads) stay
# as they were, and the dry run's decisions are the events of the real run that follows:
# new objects under new folders, a replaced object with its version kept, unchanged
# objects and an obsolete object kept under a stamped name.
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
access='QBDRYACCESS'
secret='dry/Secret+Key-7'
s="$home/src" server_files="$home/server" data="$home/server/data"
mkdir -p "$s/sub" "$server_files"

QB_S3_ACCESS_KEY="$access" QB_S3_SECRET_KEY="$secret" "$python" \
  "$QB_SOURCE_DIR/tests/support/s3_test_server.py" --root "$data" --state "$server_files/state" \
  --bucket backups >"$home/server.out" 2>"$home/server.log" &
server=$!
for _ in $(seq 100); do grep -q '^READY ' "$home/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$home/server.out")
[ -n "$port" ] || die "the S3 test server did not start: $(cat "$home/server.log")"

id=$(printf '%s\n%s\n' "$access" "$secret" | q add --name S3Dry --source "$s" \
  --dest s3://backups/laptop --endpoint "http://127.0.0.1:$port" --path-style \
  --secret DestS3_AccessKey --secret DestS3_SecretKey) || die "add --dest s3:// failed"
q set "$id" VersionsKeepType=vkSameFolder DeleteKind=adkMoveSameFolder >/dev/null ||
  die "cannot set the versions"
d="$data/backups/laptop"


for f in same changed gone sub/deep; do echo "old $f" >"$s/$f.txt"; touch -d '2 days ago' "$s/$f.txt"; done

# ---- before anything is in the bucket: the dry run would make the folders ----
before=$(tree_snapshot "$server_files")
dry=$(q run "$id" --dry-run --json)
check "first dry run rc" 0 $?
check "first dry run leaves the server as it was" "$before" "$(tree_snapshot "$server_files")"
check "first dry run lists every file" 4 "$(grep -c '"event":"copied"' <<<"$dry")"
real=$(q run "$id" --json)
check "first run rc" 0 $?
check "first dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
check "the run stored the objects" "old sub/deep" "$(cat "$d/sub/deep.txt")"

# ---- every decision kind ----
echo "new content" >"$s/changed.txt"
mkdir -p "$s/fresh/inner"
echo "brand new" >"$s/fresh/inner/new.txt"
rm "$s/gone.txt"
sleep 1.1  # a change to the server's folders would show in their times
before=$(tree_snapshot "$server_files")
tmp_before=$(ls -A "$home/qbhome/tmp" 2>/dev/null)
dry=$(q run "$id" --dry-run --json)
check "dry run rc" 0 $?
check "server files byte-identical after the dry run" "$before" "$(tree_snapshot "$server_files")"
check "dry run leaves no temporary file" "$tmp_before" "$(ls -A "$home/qbhome/tmp" 2>/dev/null)"
contains "dry run summary says so" '"dry_run":true' "$(tail -n1 <<<"$dry")"
real=$(q run "$id" --json)
check "run rc" 0 $?
check "dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
for kind in copied replaced versioned unchanged renamed; do
  contains "run has $kind" "\"event\":\"$kind\"" "$real"
done
check "the run stored the new object" "brand new" "$(cat "$d/fresh/inner/new.txt")"

# ---- nothing changed: the dry run and the run agree that nothing would happen ----
dry=$(q run "$id" --dry-run --json)
real=$(q run "$id" --json)
check "no-change dry run lists what the run did" "$(run_events <<<"$dry")" "$(run_events <<<"$real")"
check "no-change summaries agree" "$(run_summary <<<"$real")" "$(run_summary <<<"$dry")"

finish
