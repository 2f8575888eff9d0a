#!/usr/bin/env bash
# zip_bench.sh: the built-in ZIP writer (bench_zip, level 6) against `zip -6 -r -q` on a
# mixed corpus of about 200 MB (190 MiB): generated text, binaries copied from /usr/bin and
# /usr/lib, and seeded random data. Prints the wall and CPU times (hyperfine), the
# archive sizes and the ratios; checks both archives with `unzip -t` first. On a busy
# machine the CPU times are the steadier figure. A benchmark, not a test: it never
# fails on a timing.
#
#   QB_BIN=build/bin                 folder of bench_zip (default: build/bin below the repository)
#   QB_BENCH_DIR=/dev/shm/qb-zip     where the corpus and the archives go (a tmpfs by default:
#                                    the disk's noise is not what is measured)
#   QB_BENCH_RUNS=5                  hyperfine runs of each command
#   QB_BENCH_LEVEL=6                 the level of both
#   QB_BENCH_FRESH=1                 make the corpus again even when one is there
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench="${QB_BIN:-$here/../build/bin}/bench_zip"
work=${QB_BENCH_DIR:-/dev/shm/qb-zip}
runs=${QB_BENCH_RUNS:-5}
level=${QB_BENCH_LEVEL:-6}

for tool in zip unzip hyperfine; do
  command -v $tool >/dev/null || { echo "zip_bench.sh: please install $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "zip_bench.sh: no bench_zip at $bench (set QB_BIN)" >&2; exit 1; }

mkdir -p "$work"
corpus="$work/corpus"
if [ ! -f "$work/corpus.done" ] || [ "${QB_BENCH_FRESH:-0}" = 1 ]; then
  rm -rf "$corpus" "$work/corpus.done"
  echo "== generating the corpus in $corpus"
  /usr/bin/python3 - "$corpus" <<'PY'
import os, random, shutil, sys
root = sys.argv[1]
MB = 1 << 20

# Text: lines of words from a fixed vocabulary with numbers between them, some like
# program logs and some like prose; two large files go past the writer's whole-buffer
# size so that its streaming path is measured too.
rng = random.Random(6)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
         for _ in range(5000)]
weights = [1.0 / (i + 1) for i in range(len(words))]
def text(size, seed):
    r = random.Random(seed)
    out, n = [], 0
    while n < size:
        if r.random() < 0.4:
            line = "2026-%02d-%02d %02d:%02d:%02d [%s] %s id=%d\n" % (
                r.randint(1, 12), r.randint(1, 28), r.randint(0, 23), r.randint(0, 59),
                r.randint(0, 59), r.choice(["INFO", "WARN", "DEBUG"]),
                " ".join(r.choices(words, weights, k=r.randint(3, 12))), r.randint(0, 10**6))
        else:
            line = " ".join(r.choices(words, weights, k=r.randint(5, 18))) + ".\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]
os.makedirs(f"{root}/text/large")
total = 0
for i in range(500):
    size = min(int(rng.lognormvariate(10.5, 1.4)), 2 * MB)
    folder = f"{root}/text/d{i % 20:02d}"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/doc{i:03d}.txt", "wb") as f:
        f.write(text(size, i))
    total += size
for i in range(2):
    with open(f"{root}/text/large/big{i}.log", "wb") as f:
        f.write(text(12 * MB, 1000 + i))

# Binaries: regular files of /usr/bin and /usr/lib in name order until 80 MB.
budget = 80 * MB
for top in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(filenames):
            src = os.path.join(dirpath, name)
            if os.path.islink(src) or not os.path.isfile(src):
                continue
            size = os.path.getsize(src)
            if size == 0 or size > 8 * MB or size > budget:
                continue
            dst = os.path.join(root, "bin", os.path.relpath(src, "/usr"))
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            try:
                shutil.copyfile(src, dst)
            except OSError:
                continue
            budget -= size
            if budget < 64 * 1024:
                break
        if budget < 64 * 1024:
            break
    if budget < 64 * 1024:
        break

# Random data (stands for photos, videos, archives): many small files and a few large.
r = random.Random(42)
os.makedirs(f"{root}/random/large")
for i in range(200):
    folder = f"{root}/random/d{i % 10}"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/blob{i:03d}.jpg", "wb") as f:
        f.write(r.randbytes(r.randint(1024, 256 * 1024)))
for i in range(2):
    with open(f"{root}/random/large/video{i}.mp4", "wb") as f:
        for _ in range(12):
            f.write(r.randbytes(MB))
PY
  touch "$work/corpus.done"
fi
files=$(find "$corpus" -type f | wc -l)
echo "corpus: $files files, $(du -sb "$corpus" | awk '{printf "%.1f MB", $1/1e6}')" \
  "(text $(du -sm "$corpus/text" | cut -f1) MiB, binaries $(du -sm "$corpus/bin" | cut -f1) MiB," \
  "random $(du -sm "$corpus/random" | cut -f1) MiB)"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(findmnt -n -o FSTYPE --target "$work" | head -n1) at $work;" \
  "$(date -u '+%Y-%m-%d %H:%M UTC')"

# Both archives must be whole and hold the same entries for the figures to mean anything.
cd "$work"
rm -f ours.zip theirs.zip
zip -$level -r -q theirs.zip corpus
"$bench" "$work/corpus" "$work/ours.zip" "$level"
unzip -t -qq ours.zip >/dev/null || { echo "zip_bench.sh: unzip -t fails on our archive" >&2; exit 1; }
[ "$(unzip -Z1 ours.zip | sort | md5sum)" = "$(unzip -Z1 theirs.zip | sort | md5sum)" ] ||
  { echo "zip_bench.sh: the two archives hold different entries" >&2; exit 1; }
size_ours=$(stat -c %s ours.zip)
size_theirs=$(stat -c %s theirs.zip)
# Files (not folders) our writer stored rather than deflated.
stored=$(unzip -Z ours.zip | awk '$6 == "stor" && $NF !~ /\/$/' | wc -l)

hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/times.json" \
  --prepare "rm -f $work/ours.zip $work/theirs.zip" \
  -n "zip -$level" "zip -$level -r -q $work/theirs.zip corpus" \
  -n "bench_zip $level" "$bench $work/corpus $work/ours.zip $level" >"$work/hyperfine.txt" || {
  cat "$work/hyperfine.txt" >&2; exit 1; }

/usr/bin/python3 - "$work/times.json" "$size_ours" "$size_theirs" "$stored" "$files" <<'PY'
import json, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = next(v for k, v in times.items() if k.startswith("bench_zip"))
theirs = next(v for k, v in times.items() if k.startswith("zip"))
size_ours, size_theirs, stored, files = map(int, sys.argv[2:6])
cpu = lambda r: r["user"] + r["system"]
for name, r, size, extra in (("zip", theirs, size_theirs, ""),
                             ("bench_zip", ours, size_ours, ", %d of %d files stored" % (stored, files))):
    print("%-10s median %.3f s, mean %.3f s +- %.3f, CPU %.3f s (user %.3f, system %.3f), %d bytes%s" % (
        name + ":", r["median"], r["mean"], r["stddev"], cpu(r), r["user"], r["system"], size, extra))
print("time ratio %.3f by median wall time, %.3f by CPU time (goal <= 0.8); size ratio %.4f (goal <= 1.02)" % (
    ours["median"] / theirs["median"], cpu(ours) / cpu(theirs), size_ours / size_theirs))
PY
rm -f "$work/ours.zip" "$work/theirs.zip"
