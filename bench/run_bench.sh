#!/usr/bin/env bash
# run_bench.sh: whole backup runs of quillbarrow-cli against `cp -a` and `rsync -a` on
# generated trees. Prints, per tree, the median wall time of each command, the ratios
# and the peak resident memory. A benchmark, not a test: it never fails on a timing.
#
#   QB_BIN=build/src/cli   folder of quillbarrow-cli (default: build/src/cli below the repository)
#   QB_BENCH_DIR=/var/tmp/qb-bench   where trees and copies go (same file system for all)
#   QB_BENCH_TREES="small tiny big"  which trees to run ("million" as well: see below)
#   QB_BENCH_BIG_MIB=1024            size of each of the two big files
#   QB_BENCH_REPEAT=3                rounds; each round runs every command once, interleaved
#   QB_BENCH_MILLION=1               adds the million tree (1,000,000 tiny files in 1,000
#                                    folders; about 4 GB on a tmpfs: the tree and one copy).
#                                    Only quillbarrow runs on it, QB_BENCH_MILLION_REPEAT
#                                    rounds (default 1) of a first copy and a no-change run;
#                                    the no-change time is compared with that of tiny,
#                                    which then runs too.
#
# Every figure is printed as wall time and as CPU time (user + system, from GNU time):
# on a machine shared with other work the CPU time is the steadier of the two.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli="${QB_BIN:-$here/../build/src/cli}/quillbarrow-cli"
work=${QB_BENCH_DIR:-/var/tmp/qb-bench}
trees=${QB_BENCH_TREES:-small tiny big}
repeat=${QB_BENCH_REPEAT:-3}
if [ "${QB_BENCH_MILLION:-0}" = 1 ] && [[ " $trees " != *" million "* ]]; then trees="$trees million"; fi
# The million tree is judged against tiny: tiny runs before it.
if [[ " $trees " == *" million "* ]]; then
  trees=$(echo " $trees " | sed 's/ million / /; s/ tiny / /')
  trees="$trees tiny million"
fi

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

# timed OUTFILE COMMAND...: runs the command, appends "wall_seconds peak_kib cpu_seconds"
# to OUTFILE (CPU = user + system).
timed() {
  local out=$1; shift
  local t0 t1 mem cpu
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$work/mem" "$@" >/dev/null 2>"$work/stderr" || {
    local rc=$?
    # 1 = finished with errors would make the figures meaningless: say so and stop.
    echo "run_bench.sh: '$*' failed ($rc):" >&2; tail -n 5 "$work/stderr" >&2; exit 1
  }
  t1=$(date +%s.%N)
  read -r mem user sys < <(tail -n1 "$work/mem")
  cpu=$(echo "$user + $sys" | bc -l)
  echo "$(echo "$t1 - $t0" | bc -l) $mem $cpu" >>"$out"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# wall FILE / cpu FILE: the median wall or CPU time of FILE's runs.
wall() { awk '{print $1}' "$1" | median; }
cpu() { awk '{print $3}' "$1" | median; }
# A time too short to measure (0.00 s) gives no ratio: "nan".
ratio() { if [ "$(echo "$2 == 0" | bc -l)" = 1 ]; then echo nan; else echo "$1 / $2" | bc -l; fi; }
# verdict RATIO GOAL: "met" or "missed".
verdict() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo met; else echo missed; fi; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
peak() { awk '$2>m{m=$2} END {print m}' "$1"; }
warm() { find "$1" -type f -print0 | xargs -0 -r cat >/dev/null; }
# Written data is flushed between commands so that no command pays for the one before;
# on tmpfs there is nothing to flush (and sync would wait for other file systems).
settle() { [ "$(findmnt -n -o FSTYPE --target "$work")" = tmpfs ] || sync; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/{printf "%d MiB", $2/1024}' /proc/meminfo), $(uname -r)," \
  "$(findmnt -n -o FSTYPE --target "$work") at $work; $(date -u '+%Y-%m-%d %H:%M UTC')"
# Goals of the first copy against cp -a, by tree.
first_goal() { case $1 in small) echo 0.9 ;; *) echo 1.2 ;; esac; }
for tree in $trees; do
  src="$work/src-$tree"
  echo "== $tree: generating (load average $(loadavg))"
  "$here/gen_tree.sh" "$tree" "$src"
  warm "$src"
  echo "   $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1)"
  id=$(q add --name "bench-$tree" --source "$src" --dest "$work/qb-$tree")
  rm -f "$work"/t-*
  if [ "$tree" = million ]; then
    for _ in $(seq "${QB_BENCH_MILLION_REPEAT:-1}"); do
      rm -rf "$work/qb-$tree"; settle
      timed "$work/t-qb-first" "$cli" --config-dir "$home" run "$id" --silent
      settle
      timed "$work/t-qb-again" "$cli" --config-dir "$home" run "$id" --silent
    done
    diff -r "$src" "$work/qb-$tree" -x '*.idx' >/dev/null 2>&1 || { echo "   the quillbarrow copy differs from the source:"; diff -rq -x '*.idx' "$src" "$work/qb-$tree" | head -n 3; }
    m_qb_first=$(wall "$work/t-qb-first"); c_qb_first=$(cpu "$work/t-qb-first")
    m_qb_again=$(wall "$work/t-qb-again"); c_qb_again=$(cpu "$work/t-qb-again")
    peak_again=$(echo "$(peak "$work/t-qb-again")/1024" | bc -l)
    printf '   first copy: quillbarrow %.2fs (CPU %.2fs)\n' "$m_qb_first" "$c_qb_first"
    printf '   no change:  quillbarrow %.2fs (CPU %.2fs), peak memory %.1f MiB (goal < 400 MB: %s)\n' \
      "$m_qb_again" "$c_qb_again" "$peak_again" \
      "$(verdict "$(echo "$peak_again * 1048576 / 1000000" | bc -l)" 400)"
    if [ -n "${tiny_again_wall:-}" ]; then
      r=$(ratio "$m_qb_again" "$tiny_again_wall"); rc=$(ratio "$c_qb_again" "$tiny_again_cpu")
      printf '   no change of 1,000,000 against 100,000 files: wall %.2f, CPU %.3f (goal <= 11: %s)\n' \
        "$r" "$rc" "$(verdict "$r" 11)"
    fi
    printf '   peak memory (MiB): quillbarrow first %.1f, again %.1f\n' \
      "$(echo "$(peak "$work/t-qb-first")/1024" | bc -l)" "$peak_again"
    echo "   (load average $(loadavg))"
    rm -rf "$src" "$work/qb-$tree"
    continue
  fi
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
  m_qb_first=$(wall "$work/t-qb-first"); m_cp_first=$(wall "$work/t-cp-first")
  m_rs_first=$(wall "$work/t-rs-first"); m_qb_again=$(wall "$work/t-qb-again")
  m_rs_again=$(wall "$work/t-rs-again")
  c_qb_first=$(cpu "$work/t-qb-first"); c_cp_first=$(cpu "$work/t-cp-first")
  c_rs_first=$(cpu "$work/t-rs-first"); c_qb_again=$(cpu "$work/t-qb-again")
  c_rs_again=$(cpu "$work/t-rs-again")
  if [ "$tree" = tiny ]; then tiny_again_wall=$m_qb_again; tiny_again_cpu=$c_qb_again; fi
  goal=$(first_goal "$tree")
  r_first=$(ratio "$m_qb_first" "$m_cp_first"); r_again=$(ratio "$m_qb_again" "$m_rs_again")
  printf '   first copy: quillbarrow %.2fs  cp -a %.2fs  rsync -a %.2fs  ratio to cp %.3f (goal <= %s: %s), to rsync %.2f\n' \
    "$m_qb_first" "$m_cp_first" "$m_rs_first" "$r_first" "$goal" "$(verdict "$r_first" "$goal")" \
    "$(ratio "$m_qb_first" "$m_rs_first")"
  printf '               CPU: quillbarrow %.2fs  cp -a %.2fs  rsync -a %.2fs  ratio to cp %.2f, to rsync %.2f\n' \
    "$c_qb_first" "$c_cp_first" "$c_rs_first" "$(ratio "$c_qb_first" "$c_cp_first")" \
    "$(ratio "$c_qb_first" "$c_rs_first")"
  printf '   no change:  quillbarrow %.2fs  rsync -a %.2fs  ratio to rsync %.3f (goal <= 1.0: %s)\n' \
    "$m_qb_again" "$m_rs_again" "$r_again" "$(verdict "$r_again" 1.0)"
  printf '               CPU: quillbarrow %.2fs  rsync -a %.2fs  ratio to rsync %.2f\n' \
    "$c_qb_again" "$c_rs_again" "$(ratio "$c_qb_again" "$c_rs_again")"
  printf '   peak memory (MiB): quillbarrow first %.1f, again %.1f; cp -a %.1f; rsync -a %.1f, again %.1f\n' \
    "$(echo "$(peak "$work/t-qb-first")/1024" | bc -l)" "$(echo "$(peak "$work/t-qb-again")/1024" | bc -l)" \
    "$(echo "$(peak "$work/t-cp-first")/1024" | bc -l)" "$(echo "$(peak "$work/t-rs-first")/1024" | bc -l)" \
    "$(echo "$(peak "$work/t-rs-again")/1024" | bc -l)"
  echo "   (load average $(loadavg))"
  rm -rf "$src" "$work/qb-$tree" "$work/cp-$tree" "$work/rs-$tree"
done
rm -rf "$home"
