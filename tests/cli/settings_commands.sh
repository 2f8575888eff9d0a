#!/usr/bin/env bash
# quillbarrow-cli options/export/import on a fresh settings folder.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }

out=$(q options)
check "default pause" "Global Performance\\SchedulePauseMin = 5" "$(grep -F 'SchedulePauseMin' <<<"$out")"
check "default sound" "Tasks Defaults\\EventsScheduledStartSoundFile = Media/Male Voice/MaleTaskStarted.wav" \
  "$(grep -F 'EventsScheduledStartSoundFile' <<<"$out")"
check "first start" "Main\\FirstStart = 1" "$(grep -F 'Main\FirstStart' <<<"$out")"
q export "$home/fresh.reg"
check "loading creates nothing" "0" "$(grep -c 'Global Performance' "$home/fresh.reg")"

# A change survives a restart; a bad change is refused and changes nothing.
q options --set 'Global Performance\SchedulePauseMin=17' --set 'Log Display\LogFontName=DejaVu Sans' >/dev/null
check "set rc" 0 $?
out=$(QUILLBARROW_HOME=$home "$cli" options)
check "set survives restart" "Global Performance\\SchedulePauseMin = 17" "$(grep -F 'SchedulePauseMin' <<<"$out")"
check "string set" "Log Display\\LogFontName = DejaVu Sans" "$(grep -F 'LogFontName' <<<"$out")"
q options --set 'Global Performance\SchedulePauseMin=3' --set 'Main\NoSuchValue=1' >/dev/null 2>&1
check "unknown name rc" 1 $?
q options --set 'Global Performance\SchedulePauseMin=abc' >/dev/null 2>&1
check "bad value rc" 1 $?
check "refused changes nothing" "Global Performance\\SchedulePauseMin = 17" "$(q options | grep -F 'SchedulePauseMin')"
q options --set >/dev/null 2>&1
check "usage rc" 64 $?
q frobnicate >/dev/null 2>&1
check "unknown command rc" 64 $?

# Export, import into a second home, export again: the same bytes.
q export "$home/a.reg"
check "export rc" 0 $?
check "export header" "REGEDIT4" "$(head -n1 "$home/a.reg" | tr -d '\r')"
mkdir "$home/second"
"$cli" --config-dir "$home/second" import "$home/a.reg"
check "import rc" 0 $?
"$cli" --config-dir "$home/second" export "$home/b.reg"
check "round trip" "" "$(cmp "$home/a.reg" "$home/b.reg" 2>&1)"
check "imported option" "Global Performance\\SchedulePauseMin = 17" \
  "$("$cli" --config-dir "$home/second" options | grep -F 'SchedulePauseMin')"

# A malformed file names its line and changes nothing.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0\\Global Performance]\r\n"SchedulePauseMin"=dword:00000001\r\n"Broken"=dword:xyz\r\n' >"$home/bad.reg"
err=$("$cli" --config-dir "$home/second" import "$home/bad.reg" 2>&1)
check "bad import rc" 1 $?
grep -q 'line 5' <<<"$err" || { echo "FAIL: import error does not name line 5: $err"; fails=$((fails + 1)); }
check "bad import changes nothing" "Global Performance\\SchedulePauseMin = 17" \
  "$("$cli" --config-dir "$home/second" options | grep -F 'SchedulePauseMin')"

# Exporting onto something that is not a regular file refuses and leaves it alone.
mkfifo "$home/pipe"
q export "$home/pipe" >/dev/null 2>&1
check "export onto a fifo rc" 1 $?
[ -p "$home/pipe" ] || { echo "FAIL: the fifo was replaced"; fails=$((fails + 1)); }

q import "$home/missing.reg" >/dev/null 2>&1
check "missing file rc" 1 $?
finish
