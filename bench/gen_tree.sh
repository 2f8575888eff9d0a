#!/usr/bin/env bash
# gen_tree.sh KIND DIR: writes one benchmark source tree into DIR (made afresh).
#   small  20,000 files of 1-16 KiB random data, 20 folders of 10 subfolders of 100 files
#   tiny   100,000 files, half empty and half of 1-64 bytes, 100 folders of 10 x 100 files
#   million 1,000,000 files like those of tiny, 100 folders of 10 x 1,000 files
#   big    two files of random data, QB_BENCH_BIG_MIB MiB each (default 1024)
#   small2k  2,000 files of 1-16 KiB random data, 2 folders of 10 subfolders of 100 files
#   big1   one file of random data, QB_BENCH_BIG_MIB MiB (default 1024)
# The random data comes from one seeded stream, so repeated runs write the same trees.
set -eu
kind=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
case "$kind" in
  small)
    /usr/bin/python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for a in range(20):
    for b in range(10):
        folder = os.path.join(root, f"dir{a:02d}", f"sub{b}")
        os.makedirs(folder)
        for c in range(100):
            with open(os.path.join(folder, f"file{c:03d}.bin"), "wb") as f:
                f.write(rng.randbytes(rng.randint(1024, 16384)))
PY
    ;;
  tiny)
    /usr/bin/python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(100000)
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, f"dir{a:02d}", f"sub{b}")
        os.makedirs(folder)
        for c in range(100):
            with open(os.path.join(folder, f"f{c:02d}.txt"), "wb") as f:
                if c % 2:
                    f.write(rng.randbytes(rng.randint(1, 64)))
PY
    ;;
  million)
    /usr/bin/python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1000000)
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, f"dir{a:02d}", f"sub{b}")
        os.makedirs(folder)
        for c in range(1000):
            with open(os.path.join(folder, f"f{c:03d}.txt"), "wb") as f:
                if c % 2:
                    f.write(rng.randbytes(rng.randint(1, 64)))
PY
    ;;
  big)
    mib=${QB_BENCH_BIG_MIB:-1024}
    /usr/bin/python3 - "$dir" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
for n in (1, 2):
    rng = random.Random(n)
    with open(os.path.join(root, f"big{n}.bin"), "wb") as f:
        for _ in range(mib):
            f.write(rng.randbytes(1 << 20))
PY
    ;;
  small2k)
    /usr/bin/python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2000)
for a in range(2):
    for b in range(10):
        folder = os.path.join(root, f"dir{a:02d}", f"sub{b}")
        os.makedirs(folder)
        for c in range(100):
            with open(os.path.join(folder, f"file{c:03d}.bin"), "wb") as f:
                f.write(rng.randbytes(rng.randint(1024, 16384)))
PY
    ;;
  big1)
    mib=${QB_BENCH_BIG_MIB:-1024}
    /usr/bin/python3 - "$dir" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
with open(os.path.join(root, "big1.bin"), "wb") as f:
    for _ in range(mib):
        f.write(rng.randbytes(1 << 20))
PY
    ;;
  *) echo "gen_tree.sh: unknown kind $kind (small, tiny, million, big, small2k, big1)" >&2; exit 64 ;;
esac
