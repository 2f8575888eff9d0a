#!/usr/bin/env bash
# s3_bench.sh: whole backup runs of quillbarrow-cli to an S3-compatible server against
# `rclone copy` to the same server. Both talk to the S3 test server of the tests
# (tests/support/s3_test_server.py) on 127.0.0.1, each into a bucket prefix of its own;
# the server keeps objects as plain files, so the copies are checked with diff -r.
# Prints the median wall time of each command per tree, the ratio and the peak resident
# memory. A benchmark, not a test: it never fails on a timing.
#
#   QB_BIN=build/bin                   folder of quillbarrow-cli
#   QB_BENCH_DIR=/var/tmp/qb-s3-bench  where trees and the server's objects go
#   QB_BENCH_TREES="small big"         which trees of gen_tree.sh to run
#   QB_BENCH_BIG_MIB=1024              size of each of the two big files
#   QB_BENCH_REPEAT=3                  rounds; each runs every command once, interleaved
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli="${QB_BIN:-$here/../build/bin}/quillbarrow-cli"
work=${QB_BENCH_DIR:-/var/tmp/qb-s3-bench}
trees=${QB_BENCH_TREES:-small big}
repeat=${QB_BENCH_REPEAT:-3}
python=/usr/bin/python3

missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v rclone >/dev/null || missing+=(rclone)
command -v bc >/dev/null || missing+=(bc)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "s3_bench.sh: please install: ${missing[*]}" >&2; exit 1
  fi
fi
[ -x "$cli" ] || { echo "s3_bench.sh: no quillbarrow-cli at $cli (set QB_BIN)" >&2; exit 1; }

mkdir -p "$work"
home="$work/home"
rm -rf "$home" "$work/data" "$work/state"; mkdir -p "$home"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null' EXIT
access=BENCHACCESS
secret=bench-secret-key
QB_S3_ACCESS_KEY=$access QB_S3_SECRET_KEY=$secret "$python" \
  "$here/../tests/support/s3_test_server.py" --root "$work/data" --state "$work/state" \
  --bucket bench >"$work/server.out" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do grep -q '^READY ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$work/server.out")
[ -n "$port" ] || { echo "s3_bench.sh: the S3 test server did not start" >&2; exit 1; }
endpoint="http://127.0.0.1:$port"

# rclone reads its remote from the environment: nothing on its command line but names.
# The endpoint is plain http on loopback: a CA bundle named for AWS tools is not needed,
# and rclone 1.60 fails on the one this environment may name.
unset AWS_CA_BUNDLE
export RCLONE_CONFIG_BENCH_TYPE=s3 RCLONE_CONFIG_BENCH_PROVIDER=Other \
  RCLONE_CONFIG_BENCH_ENDPOINT="$endpoint" RCLONE_CONFIG_BENCH_ACCESS_KEY_ID=$access \
  RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY=$secret RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE=true \
  RCLONE_CONFIG_BENCH_REGION=us-east-1 RCLONE_CONFIG_BENCH_LIST_VERSION=2
q() { "$cli" --config-dir "$home" "$@"; }
q options --set 'Tasks Defaults\LogMaxSize=0' >/dev/null

timed() {  # timed OUTFILE COMMAND...: appends the wall seconds and the peak KiB to OUTFILE
  local out=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    echo "s3_bench.sh: '$*' failed ($?):" >&2; tail -n 5 "$work/stderr" >&2; exit 1
  }
  tail -n1 "$work/time" >>"$out"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
peak() { awk '$2>m{m=$2} END {print m}' "$1"; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
for tree in $trees; do
  src="$work/src-$tree"
  echo "== $tree: generating"
  "$here/gen_tree.sh" "$tree" "$src"
  echo "   $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1)"
  id=$(printf '%s\n%s\n' "$access" "$secret" | q add --name "s3-$tree" --source "$src" \
    --dest "s3://bench/qb-$tree" --endpoint "$endpoint" --path-style \
    --secret DestS3_AccessKey --secret DestS3_SecretKey)
  rm -f "$work"/t-*
  for _ in $(seq "$repeat"); do
    rm -rf "$work/data/bench/qb-$tree" "$work/data/bench/rc-$tree"
    timed "$work/t-qb-first" "$cli" --config-dir "$home" run "$id" --silent
    timed "$work/t-rc-first" rclone copy --s3-no-check-bucket "$src" "bench:bench/rc-$tree"
    timed "$work/t-qb-again" "$cli" --config-dir "$home" run "$id" --silent
    timed "$work/t-rc-again" rclone copy --s3-no-check-bucket "$src" "bench:bench/rc-$tree"
  done
  diff -r -x '*.idx' "$src" "$work/data/bench/qb-$tree" >/dev/null ||
    { echo "s3_bench.sh: the quillbarrow copy of $tree differs" >&2; exit 1; }
  diff -r "$src" "$work/data/bench/rc-$tree" >/dev/null ||
    { echo "s3_bench.sh: the rclone copy of $tree differs" >&2; exit 1; }
  for kind in first again; do
    qb=$(cut -d' ' -f1 "$work/t-qb-$kind" | median)
    rc=$(cut -d' ' -f1 "$work/t-rc-$kind" | median)
    printf '   %-6s quillbarrow %7.2fs (%s KiB)  rclone %7.2fs (%s KiB)  ratio %.2f\n' \
      "$kind" "$qb" "$(peak "$work/t-qb-$kind")" "$rc" "$(peak "$work/t-rc-$kind")" \
      "$(echo "$qb / $rc" | bc -l)"
  done
  rm -rf "$src"
done
