#!/usr/bin/env bash
# quillbarrow-cli runs to a backup disk (an ext4 image on a loop device) that is then
# not mounted: the run is refused with one error line and exit code 2 and writes nothing
# on the bare mount point, until `run --accept-new-destination` accepts the new place.
# A source disk that is not mounted deletes nothing of its backup.
# Needs root for the loop mounts, made in a mount namespace of the test's own.
set -u
if [ -z "${QB_PRIVATE_MOUNTS:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v mkfs.ext4 >/dev/null; then
    echo "SKIP: loop mounts need root, unshare and mkfs.ext4"
    exit 77
  fi
  QB_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
cleanup() {
  umount "$home/backup" "$home/photos" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}
contains() {  # contains DESCRIPTION NEEDLE HAYSTACK
  grep -qF -- "$2" <<<"$3" || { echo "FAIL: $1: [$2] not in [$3]"; fails=$((fails + 1)); }
}
q() { "$cli" --config-dir "$home/config" "$@"; }
errors() { grep -c 'ERROR: ' <<<"$1"; }
disk() {  # disk NAME UUID: an ext4 image mounted at $home/NAME
  truncate -s 8M "$home/$1.img" && mkfs.ext4 -q -F -U "$2" "$home/$1.img" >/dev/null 2>&1 &&
    mkdir -p "$home/$1" && mount -o loop "$home/$1.img" "$home/$1" 2>/dev/null &&
    rmdir "$home/$1/lost+found"
}

if ! disk backup a1b2c3d4-0000-4000-8000-0000000000e1; then
  echo "SKIP: no loop device can be set up here"
  exit 77
fi
mkdir -p "$home/src"
echo data >"$home/src/a.txt"
id=$(q add --name Disk --source "$home/src" --dest "$home/backup")

q run "$id" >/dev/null
check "first run rc" 0 $?
check "copy on the disk" data "$(cat "$home/backup/a.txt")"

umount "$home/backup"
out=$(q run "$id"); rc=$?
check "unmounted destination rc" 2 $rc
check "one error line" 1 "$(errors "$out")"
contains "the reason" "now lies on another volume" "$out"
contains "the way out" "--accept-new-destination" "$out"
check "nothing on the bare mount point" "" "$(ls -A "$home/backup")"

out=$(q run "$id" --accept-new-destination); rc=$?
check "accepted rc" 0 $rc
check "copy on the new place" data "$(cat "$home/backup/a.txt")"
q run "$id" >/dev/null
check "the new place is remembered" 0 $?

# ---- a source disk that is not mounted: its backup stays whole ----
if disk photos a1b2c3d4-0000-4000-8000-0000000000e2; then
  echo photo >"$home/photos/p.jpg"
  id=$(q add --name Photos --source "$home/photos" --dest "$home/photos-backup")
  q set "$id" DeleteKind=adkDelete >/dev/null
  q run "$id" >/dev/null
  check "photos first run rc" 0 $?
  umount "$home/photos"
  out=$(q run "$id"); rc=$?
  check "unmounted source rc" 2 $rc
  contains "empty source line" "the source looks empty: is its disk mounted?" "$out"
  check "the backup is whole" photo "$(cat "$home/photos-backup/p.jpg")"
fi

[ $fails -eq 0 ] && echo "all unmounted-disk checks passed"
exit $((fails > 0))
