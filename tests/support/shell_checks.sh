# Sourced by the shell tests: counted checks, a hard stop, and honest skips.
# A script ends with `finish`; its exit code is 1 when any check failed.
fails=0
test_name=$(basename "$0" .sh)

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}
contains() {  # contains DESCRIPTION NEEDLE HAYSTACK
  grep -qF -- "$2" <<<"$3" || { echo "FAIL: $1: [$2] not in [$3]"; fails=$((fails + 1)); }
}
fail() {  # fail DESCRIPTION: one failed check; the script goes on
  echo "FAIL: $*"; fails=$((fails + 1))
}
die() {  # die DESCRIPTION: the script cannot go on
  echo "$test_name: $*" >&2; exit 1
}
skip() {  # skip REASON: the test cannot run here; CTest reports it as skipped (77)
  echo "$test_name: skipped: $*"; exit 77
}
tree_snapshot() {  # tree_snapshot FOLDER: every entry with its kind, time and size, and every file's checksum
  (cd "$1" && find . -printf '%p %y %T@ %s\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum)
}
run_events() {  # run_events < JSON: a run's events without its summary, kept-copy stamps made equal
  grep -v '"event":"summary"' | sed -E 's/\((Version|Obsolete) [^)]*\)/(\1 STAMP)/g'
}
run_summary() {  # run_summary < JSON: a run's summary line without its dry-run flag and its duration
  tail -n1 | sed -E 's/"dry_run":(true|false),//; s/"duration_seconds":[0-9.e+-]+//'
}
finish() {
  [ "$fails" -eq 0 ] && echo "$test_name: all checks passed"
  exit $((fails > 0))
}
