#!/usr/bin/env bash
# sftp_bench.sh: whole backup runs of quillbarrow-cli to OpenSSH's sshd on 127.0.0.1
# against `rsync -a -e ssh` to the same server, on the 20,000-file tree and one big file
# (gen_tree.sh), and a restore of it against rsync fetching it back. Prints the median
# wall time of each command and the ratios. Needs root
# (sshd runs its sessions as the logged-in user). A benchmark, not a test: it never
# fails on a timing.
#
#   QB_BIN=build/bin                folder of quillbarrow-cli
#   QB_BENCH_DIR=/var/tmp/qb-sftp   where trees and copies go
#   QB_BENCH_TREES="small big"      which trees to run
#   QB_BENCH_BIG_MIB=1024           size of the big file
#   QB_BENCH_REPEAT=3               rounds; each round runs every command once, interleaved
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli="${QB_BIN:-$here/../build/bin}/quillbarrow-cli"
work=${QB_BENCH_DIR:-/var/tmp/qb-sftp}
trees=${QB_BENCH_TREES:-small big}
repeat=${QB_BENCH_REPEAT:-3}
[ "$(id -u)" -eq 0 ] || { echo "sftp_bench.sh: sshd needs root" >&2; exit 1; }
for tool in /usr/sbin/sshd /usr/bin/ssh /usr/bin/ssh-keygen /usr/bin/rsync /usr/bin/time /usr/bin/bc; do
  [ -x "$tool" ] || { echo "sftp_bench.sh: please install $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "sftp_bench.sh: no quillbarrow-cli at $cli (set QB_BIN)" >&2; exit 1; }

rm -rf "$work"; mkdir -p "$work"
home="$work/home"; mkdir -p "$home"
sshd=""
trap '[ -n "$sshd" ] && kill "$sshd" 2>/dev/null; rm -rf "$work"' EXIT
export QUILLBARROW_HOME="$home"
q() { "$cli" --config-dir "$home/cfg" "$@"; }
q options --set 'Tasks Defaults\LogMaxSize=0' >/dev/null

# ---- the server: its own host key and one user key, loopback only ----
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p /run/sshd
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PermitRootLogin yes
PasswordAuthentication no
UsePAM no
Subsystem sftp internal-sftp
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd=$!
for _ in $(seq 100); do [ -e "$work/sshd.pid" ] && break; sleep 0.1; done
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
fingerprint=$(ssh-keygen -l -E sha256 -f "$work/host_key.pub" | cut -d' ' -f2)
ssh_cmd="ssh -p $port -i $work/user_key -o UserKnownHostsFile=$work/known_hosts -o BatchMode=yes"

timed() {  # timed OUTFILE COMMAND...: appends the wall seconds to OUTFILE
  local out=$1; shift
  /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    echo "sftp_bench.sh: '$*' failed:" >&2; tail -n 5 "$work/stderr" >&2; exit 1
  }
  tail -n1 "$work/time" >>"$out"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(findmnt -n -o FSTYPE --target "$work") at $work;" \
  "$(/usr/sbin/sshd -V 2>&1 | head -n1); $(date -u '+%Y-%m-%d %H:%M UTC')"
for tree in $trees; do
  src="$work/src-$tree"
  kind=$tree; [ "$tree" = big ] && kind=big
  QB_BENCH_BIG_MIB=${QB_BENCH_BIG_MIB:-1024} "$here/gen_tree.sh" "$kind" "$src"
  # One big file is enough for the transfer rate.
  [ "$tree" = big ] && find "$src" -type f | tail -n +2 | xargs -r rm -f
  echo "== $tree: $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1)"
  id=$(q add --name "sftp-$tree" --source "$src" --dest "sftp://root@127.0.0.1:$port$work/qb-$tree" \
    --set DestSFTP_AuthMethod=1 --set "DestSFTP_KeyFile=$work/user_key")
  q set "$id" --accept-host-key "$fingerprint" >/dev/null
  rm -f "$work"/t-*
  for _ in $(seq "$repeat"); do
    rm -rf "$work/qb-$tree" "$work/rs-$tree"
    timed "$work/t-qb-first" "$cli" --config-dir "$home/cfg" run "$id" --silent
    timed "$work/t-rs-first" rsync -a -e "$ssh_cmd" "$src/" "root@127.0.0.1:$work/rs-$tree/"
    timed "$work/t-qb-again" "$cli" --config-dir "$home/cfg" run "$id" --silent
    timed "$work/t-rs-again" rsync -a -e "$ssh_cmd" "$src/" "root@127.0.0.1:$work/rs-$tree/"
    # A restore of everything from the server against rsync fetching the same files.
    rm -rf "$work/back-qb-$tree" "$work/back-rs-$tree"
    timed "$work/t-qb-restore" "$cli" --config-dir "$home/cfg" restore "$id" --to "$work/back-qb-$tree"
    timed "$work/t-rs-restore" rsync -a -e "$ssh_cmd" "root@127.0.0.1:$work/rs-$tree/" "$work/back-rs-$tree/"
  done
  diff -rq -x '*.idx' "$src" "$work/qb-$tree" >/dev/null || echo "   the quillbarrow copy differs from the source!"
  diff -rq "$src" "$work/back-qb-$tree" >/dev/null || echo "   the restored copy differs from the source!"
  for kind in first again restore; do
    a=$(median <"$work/t-qb-$kind"); b=$(median <"$work/t-rs-$kind")
    printf '   %-8s quillbarrow %.2fs  rsync -a -e ssh %.2fs  ratio %.2f\n' "$kind" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  done
  rm -rf "$src" "$work/qb-$tree" "$work/rs-$tree" "$work/back-qb-$tree" "$work/back-rs-$tree"
done
