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
finish() {
  [ "$fails" -eq 0 ] && echo "$test_name: all checks passed"
  exit $((fails > 0))
}
