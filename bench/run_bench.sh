#!/usr/bin/env bash
# run_bench.sh: whole backup runs of quillbarrow-cli against `cp -a` and `rsync -a` on
# generated trees. Prints, per tree, the median wall time of each command, the ratios
# and the peak resident memory. A benchmark, not a test: it never fails on a timing.
#
#   QB_BIN=build/src/cli   folder of quillbarrow-cli (default: build/src/cli below the repository)
#   QB_BENCH_DIR=/var/tmp/qb-bench   where trees and copies go (same file system for all)
#   QB_BENCH_TREES="small tiny big"  which trees to run
#   QB_BENCH_BIG_MIB=1024            size of each of the two big files
#   QB_BENCH_REPEAT=3                rounds; each round runs every command once, interleaved
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli="${QB_BIN:-$here/../build/src/cli}/quillbarrow-cli"
work=${QB_BENCH_DIR:-/var/tmp/qb-bench}
trees=${QB_BENCH_TREES:-small tiny big}
repeat=${QB_BENCH_REPEAT:-3}

# ---- tools: GNU time for the peak memory, rsync as the reference ----
missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v rsync >/dev/null || missing+=(rsync)
command -v bc >/dev/null || missing+=(bc)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "run_bench.sh: please install: ${missing[*]}" >&2; exit 1
  fi
fi
[ -x "$cli" ] || { echo "run_bench.sh: no quillbarrow-cli at $cli (set QB_BIN)" >&2; exit 1; }

mkdir -p "$work"
home="$work/home"
rm -rf "$home"; mkdir -p "$home"
q() { "$cli" --config-dir "$home" "$@"; }
q options --set 'Tasks Defaults\LogMaxSize=0' >/dev/null

# timed OUTFILE COMMAND...: runs the command, appends "seconds peak_kib" to OUTFILE.
timed() {
  local out=$1; shift
  local t0 t1 mem
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>"$work/stderr" || {
    local rc=$?
    # 1 = finished with errors would make the figures meaningless: say so and stop.
    echo "run_bench.sh: '$*' failed ($rc):" >&2; tail -n 5 "$work/stderr" >&2; exit 1
  }
  t1=$(date +%s.%N)
  mem=$(tail -n1 "$work/mem")
  echo "$(echo "$t1 - $t0" | bc -l) $mem" >>"$out"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
peak() { awk '$2>m{m=$2} END {print m}' "$1"; }
warm() { find "$1" -type f -print0 | xargs -0 -r cat >/dev/null; }
# Written data is flushed between commands so that no command pays for the one before;
# on tmpfs there is nothing to flush (and sync would wait for other file systems).
settle() { [ "$(findmnt -n -o FSTYPE --target "$work")" = tmpfs ] || sync; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/{printf "%d MiB", $2/1024}' /proc/meminfo), $(uname -r)," \
  "$(findmnt -n -o FSTYPE --target "$work") at $work; $(date -u '+%Y-%m-%d %H:%M UTC')"
for tree in $trees; do
  src="$work/src-$tree"
  echo "== $tree: generating"
  "$here/gen_tree.sh" "$tree" "$src"
  warm "$src"
  echo "   $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1)"
  id=$(q add --name "bench-$tree" --source "$src" --dest "$work/qb-$tree")
  rm -f "$work"/t-*
  for _ in $(seq "$repeat"); do
    rm -rf "$work/qb-$tree" "$work/cp-$tree" "$work/rs-$tree"; settle
    timed "$work/t-qb-first" "$cli" --config-dir "$home" run "$id" --silent
    settle
    timed "$work/t-cp-first" cp -a "$src" "$work/cp-$tree"
    settle
    timed "$work/t-rs-first" rsync -a "$src/" "$work/rs-$tree/"
    settle
    timed "$work/t-qb-again" "$cli" --config-dir "$home" run "$id" --silent
    timed "$work/t-rs-again" rsync -a "$src/" "$work/rs-$tree/"
  done
  # The copies must be whole for the figures to mean anything.
  diff -r "$src" "$work/qb-$tree" -x '*.idx' >/dev/null 2>&1 || { echo "   the quillbarrow copy differs from the source:"; diff -rq -x '*.idx' "$src" "$work/qb-$tree" | head -n 3; }
  m_qb_first=$(median <"$work/t-qb-first"); m_cp_first=$(median <"$work/t-cp-first")
  m_rs_first=$(median <"$work/t-rs-first"); m_qb_again=$(median <"$work/t-qb-again")
  m_rs_again=$(median <"$work/t-rs-again")
  printf '   first copy: quillbarrow %.2fs  cp -a %.2fs  rsync -a %.2fs  ratio to cp %.2f, to rsync %.2f\n' \
    "$m_qb_first" "$m_cp_first" "$m_rs_first" "$(echo "$m_qb_first / $m_cp_first" | bc -l)" \
    "$(echo "$m_qb_first / $m_rs_first" | bc -l)"
  printf '   no change:  quillbarrow %.2fs  rsync -a %.2fs  ratio to rsync %.2f\n' \
    "$m_qb_again" "$m_rs_again" "$(echo "$m_qb_again / $m_rs_again" | bc -l)"
  printf '   peak memory (MiB): quillbarrow first %.1f, again %.1f; cp -a %.1f; rsync -a %.1f, again %.1f\n' \
    "$(echo "$(peak "$work/t-qb-first")/1024" | bc -l)" "$(echo "$(peak "$work/t-qb-again")/1024" | bc -l)" \
    "$(echo "$(peak "$work/t-cp-first")/1024" | bc -l)" "$(echo "$(peak "$work/t-rs-first")/1024" | bc -l)" \
    "$(echo "$(peak "$work/t-rs-again")/1024" | bc -l)"
  rm -rf "$src" "$work/qb-$tree" "$work/cp-$tree" "$work/rs-$tree"
done
rm -rf "$home"
