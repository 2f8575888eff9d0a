#!/usr/bin/env bash
# ftp_bench.sh: uploads by quillbarrow-cli to a local pure-ftpd against `curl -T` and
# `lftp mirror -R`, and the fixed cost of a run (an empty source folder) against
# `rsync -a` of an empty folder. Every round runs each command once, interleaved; the
# script prints the median wall time and CPU time (user + system) of each and the
# ratios. A benchmark, not a test: it never fails on a timing.
#
#   QB_BIN=build/bin                    folder of quillbarrow-cli
#   QB_BENCH_DIR=/var/tmp/qb-ftpbench   where trees, the server's root and the settings go
#   QB_BENCH_CASES="small big startup"  which cases to run
#   QB_BENCH_BIG_MIB=1024               size of the big file
#   QB_BENCH_REPEAT=3                   rounds of the FTP cases
#   QB_BENCH_STARTUP_REPEAT=21          rounds of the start-up case
#
# pure-ftpd runs on 127.0.0.1 on a free port with one throwaway virtual user (it needs
# root to log users in); its root is a folder below QB_BENCH_DIR. The run uses one
# connection, as lftp does here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli="${QB_BIN:-$here/../build/bin}/quillbarrow-cli"
work=${QB_BENCH_DIR:-/var/tmp/qb-ftpbench}
cases=${QB_BENCH_CASES:-small big startup}
repeat=${QB_BENCH_REPEAT:-3}
srepeat=${QB_BENCH_STARTUP_REPEAT:-21}

missing=()
for tool in curl lftp rsync bc openssl; do command -v $tool >/dev/null || missing+=($tool); done
[ -x /usr/sbin/pure-ftpd ] || missing+=(pure-ftpd)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "ftp_bench.sh: please install: ${missing[*]}" >&2; exit 1
  fi
fi
[ "$(id -u)" -eq 0 ] || { echo "ftp_bench.sh: pure-ftpd needs root to log its user in" >&2; exit 1; }
[ -x "$cli" ] || { echo "ftp_bench.sh: no quillbarrow-cli at $cli (set QB_BIN)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
home="$work/home"
root="$work/ftproot"
mkdir -p "$home" "$root"
server=""
cleanup() { [ -n "$server" ] && kill -- "-$server" 2>/dev/null; wait 2>/dev/null; true; }
trap cleanup EXIT
q() { "$cli" --config-dir "$home" "$@"; }
q options --set 'Tasks Defaults\LogMaxSize=0' >/dev/null

# ---- the server: one virtual user, a quick password hash, sessions run as nobody ----
user=bench
password=$(openssl rand -hex 12)
uid=$(id -u nobody) gid=$(id -g nobody)
hash=$(printf '%s' "$password" | openssl passwd -6 -stdin)
echo "$user:$hash:$uid:$gid::$root/./::::::::::::" >"$work/passwd"
pure-pw mkdb "$work/pdb" -f "$work/passwd"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
chown "$uid:$gid" "$root"
setsid /usr/sbin/pure-ftpd -l "puredb:$work/pdb" -S "127.0.0.1,$port" -E -H -f none -4 -A \
  -c 50 -C 16 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  curl -s "ftp://$user:$password@127.0.0.1:$port/" >/dev/null 2>&1 && break; sleep 0.1
done
curl -sS "ftp://$user:$password@127.0.0.1:$port/" >/dev/null || {
  echo "ftp_bench.sh: pure-ftpd did not start:" >&2; cat "$work/server.log" >&2; exit 1
}

# measure OUTFILE COMMAND...: runs the command, appends "wall_seconds cpu_seconds".
# Wall time from the shell's clock, CPU time (user + system of the command and its
# children) from the subshell's `times`.
measure() {
  local out=$1; shift
  local t0 t1 cpu
  t0=$EPOCHREALTIME
  cpu=$( ("$@" >"$work/stdout" 2>"$work/stderr" || echo "FAILED $?" >"$work/failed"; times) | tail -n1)
  t1=$EPOCHREALTIME
  if [ -e "$work/failed" ]; then
    echo "ftp_bench.sh: '$*' failed ($(cat "$work/failed")):" >&2
    tail -n 5 "$work/stderr" "$work/stdout" >&2; exit 1
  fi
  # "0m0.012s 0m0.004s" -> seconds
  cpu=$(awk '{ n = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } print n }' <<<"$cpu")
  echo "$(echo "$t1 - $t0" | bc -l) $cpu" >>"$out"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
med() { awk -v c="$2" '{print $c}' "$work/t-$1" | median; }
row() { printf '   %-28s wall %9.4f s   cpu %9.4f s\n' "$1" "$(med "$2" 1)" "$(med "$2" 2)"; }
ftpurl="ftp://$user:$password@127.0.0.1:$port"

# An FTP task uploading SRC to the server folder /FOLDER; prints its id.
ftp_task() {
  local id
  id=$(q add --name "$1" --source "$2" --dest "$work/unused-$1")
  q set "$id" DestType=dtFtp DestFTP_Address=127.0.0.1 DestFTP_Port="$port" DestFTP_Login="$user" \
    --secret DestFTP_Password DestFTP_Encryption=Never DestFTP_Folder="/$3" \
    DestFTP_PassiveMode=1 DestFTP_TimeOut=30 <<<"$password" >/dev/null
  echo "$id"
}
same_tree() {
  diff -r -x '*.idx' "$1" "$2" >/dev/null || { echo "ftp_bench.sh: $2 differs from $1" >&2; exit 1; }
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/{printf "%d MiB", $2/1024}' /proc/meminfo), $(uname -r)," \
  "$(findmnt -n -o FSTYPE --target "$work") at $work; $(date -u '+%Y-%m-%d %H:%M UTC');" \
  "pure-ftpd on 127.0.0.1:$port"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for case in $cases; do
  rm -f "$work"/t-*
  case "$case" in
    small)
      src="$work/src-small"
      "$here/gen_tree.sh" small2k "$src"
      echo "== small: $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1), first upload"
      id=$(ftp_task ftp-small "$src" qb)
      for _ in $(seq "$repeat"); do
        rm -rf "$root/qb" "$root/lftp"
        measure "$work/t-qb" "$cli" --config-dir "$home" run "$id" --silent
        measure "$work/t-lftp" lftp -c "set ftp:ssl-allow no; set cmd:fail-exit yes; set net:max-retries 1;
          open -u $user,$password -p $port 127.0.0.1; mirror -R $src /lftp"
      done
      same_tree "$src" "$root/qb"
      same_tree "$src" "$root/lftp"
      row "quillbarrow-cli run" qb
      row "lftp mirror -R" lftp
      echo "   speed ratio (lftp time / quillbarrow time, goal >= 1.0): $(echo "scale=2; $(med lftp 1) / $(med qb 1)" | bc -l)"
      ;;
    big)
      src="$work/src-big"
      "$here/gen_tree.sh" big1 "$src"
      echo "== big: one file of $(du -sh "$src/big1.bin" | cut -f1), first upload"
      id=$(ftp_task ftp-big "$src" qb)
      for _ in $(seq "$repeat"); do
        rm -rf "$root/qb" "$root/curl"
        measure "$work/t-qb" "$cli" --config-dir "$home" run "$id" --silent
        measure "$work/t-curl" curl -sS --ftp-create-dirs -T "$src/big1.bin" "$ftpurl/curl/big1.bin"
      done
      cmp "$src/big1.bin" "$root/qb/big1.bin"
      cmp "$src/big1.bin" "$root/curl/big1.bin"
      rm -rf "$root/qb" "$root/curl"
      row "quillbarrow-cli run" qb
      row "curl -T" curl
      echo "   speed ratio (curl time / quillbarrow time, goal >= 0.9): $(echo "scale=2; $(med curl 1) / $(med qb 1)" | bc -l)"
      ;;
    startup)
      mkdir -p "$work/empty" "$work/rs-empty"
      echo "== startup: a run of a task with an empty source folder, $srepeat rounds"
      id=$(q add --name startup --source "$work/empty" --dest "$work/qb-empty")
      q run "$id" --silent >/dev/null
      for _ in $(seq "$srepeat"); do
        measure "$work/t-qb" "$cli" --config-dir "$home" run "$id" --silent
        measure "$work/t-rs" rsync -a "$work/empty/" "$work/rs-empty/"
      done
      row "quillbarrow-cli run" qb
      row "rsync -a" rs
      echo "   difference (goal <= 30 ms): $(echo "scale=1; ($(med qb 1) - $(med rs 1)) * 1000" | bc -l) ms wall," \
        "$(echo "scale=1; ($(med qb 2) - $(med rs 2)) * 1000" | bc -l) ms cpu"
      ;;
    *) echo "ftp_bench.sh: unknown case $case (small, big, startup)" >&2; exit 64 ;;
  esac
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
