#!/usr/bin/env bash
# quillbarrow-cli os-schedule and shortcut: the task's job in the user's crontab (a fake
# `crontab` keeps it in a file) and as systemd user units (a fake `systemctl` logs its
# calls), the job's command run as cron runs it, and a launcher opened through GLib's own
# desktop-entry launcher: both start the task while no copy of the program runs.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
tools="$home/tools"
trap 'q send /EXITNOW >/dev/null 2>&1; rm -rf "$home"' EXIT
fails=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}
contains() {  # contains DESCRIPTION NEEDLE HAYSTACK
  grep -qF -- "$2" <<<"$3" || { echo "FAIL: $1: [$2] not in [$3]"; fails=$((fails + 1)); }
}
q() { "$cli" --config-dir "$home/qb" "$@"; }
# Waits up to 30 s for a file to appear.
wait_for() { for _ in $(seq 300); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HOME="$home"

mkdir -p "$tools" "$home/src" "$home/dst" "$home/links"
cat >"$tools/crontab" <<CRON
#!/bin/sh
case "\$1" in
  -l) if [ -f "$home/crontab.txt" ]; then cat "$home/crontab.txt"; else echo "no crontab for \$(id -un)" >&2; exit 1; fi ;;
  -) cat >"$home/crontab.txt" ;;
esac
CRON
manager=no  # whether the fake systemctl answers --user
cat >"$tools/systemctl" <<CTL
#!/bin/sh
echo "\$*" >>"$home/systemctl.log"
[ "\$(cat "$home/manager")" = yes ]
CTL
chmod +x "$tools/crontab" "$tools/systemctl"
echo no >"$home/manager"
export PATH="$tools:$PATH"

echo data >"$home/src/a.txt"
id=$(q add --name Nightly --source "$home/src" --dest "$home/dst")

# ---- refusals ----
q os-schedule Nightly >/dev/null 2>&1
check "no action rc" 64 $?
q os-schedule Nightly list >/dev/null 2>&1
check "unknown action rc" 64 $?
q os-schedule Nightly add >/dev/null 2>&1
check "add without trigger rc" 64 $?
err=$(q os-schedule Nightly add weekly moon 18:30 2>&1)
check "bad trigger rc" 64 $?
contains "bad trigger says why" "mon,tue" "$err"
q os-schedule Nobody show >/dev/null 2>&1
check "unknown task rc" 1 $?
err=$(PATH=/nonexistent "$cli" --config-dir "$home/qb" os-schedule Nightly show 2>&1)
check "no scheduler rc" 1 $?
contains "no scheduler says why" "Neither a systemd user manager" "$err"

# ---- crontab ----
others=$'MAILTO=anna@example.org\n15 3 * * * /usr/local/bin/rotate-photos # photos\n'
printf '%s' "$others" >"$home/crontab.txt"
out=$(q os-schedule Nightly show)
check "show without job" $'Scheduler: crontab\nNot scheduled.' "$out"
out=$(q os-schedule Nightly add daily 02:00 && q os-schedule "$id" add "weekly mon,thu 18:30")
contains "add shows the job" "Job: Quillbarrow (Nightly, ID $id)" "$out"
out=$(q os-schedule Nightly show)
check "show" $'Scheduler: crontab\nJob: Quillbarrow (Nightly, ID '"$id"$')\nEvery day at 02:00\nMondays and Thursdays at 18:30' "$out"
crontab=$(cat "$home/crontab.txt")
check "other lines first and intact" "$others" "$(head -n2 "$home/crontab.txt")"$'\n'
check "one line per trigger" 4 "$(wc -l <"$home/crontab.txt")"

# The job's line as cron runs it: what follows the five fields, through /bin/sh, with no
# copy of the program running. The task runs and the copy waits until told to end.
line=$(sed -n 3p "$home/crontab.txt")
command=${line#0 2 \* \* \* }
(cd / && env -i PATH=/usr/bin:/bin HOME="$home" /bin/sh -c "$command" >/dev/null 2>&1 &)
if wait_for "$home/dst/a.txt"; then :; else echo "FAIL: the crontab command did not run the task"; fails=$((fails + 1)); fi
q send /EXITNOW >/dev/null 2>&1
sleep 0.5

out=$(q os-schedule Nightly remove)
check "remove" "Removed Quillbarrow (Nightly, ID $id)." "$out"
check "only our lines removed" "$others" "$(cat "$home/crontab.txt")"$'\n'
out=$(q os-schedule Nightly remove)
contains "remove without job" "has no job" "$out"

# ---- systemd user units ----
echo yes >"$home/manager"
: >"$home/systemctl.log"
out=$(q os-schedule Nightly add every 30)
check "systemd add rc" 0 $?
contains "systemd scheduler" "Scheduler: systemd user timer" "$out"
contains "systemd trigger" "Every 30 minutes from 00:00" "$out"
unit="$home/config/systemd/user/quillbarrow-$id"
contains "timer line" "OnCalendar=*-*-* *:00/30:00" "$(cat "$unit.timer")"
contains "service command" "\"/RunTaskById=$id\" \"/ExitWhenIdle\"" "$(cat "$unit.service")"
contains "service home" "Environment=\"QUILLBARROW_HOME=$home/qb\"" "$(cat "$unit.service")"
contains "timer enabled" "--user --no-pager enable --now quillbarrow-$id.timer" "$(cat "$home/systemctl.log")"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze calendar '*-*-* *:00/30:00' >/dev/null
  check "systemd reads the calendar" 0 $?
  # systemd reads the units whole, also for a name with its special characters.
  odd=$(q add --name 'Odd 100% of $HOME "q" \x' --source "$home/src" --dest "$home/dst")
  q os-schedule "$odd" add monthly 31 23:59 >/dev/null
  out=$(systemd-analyze verify "$unit.timer" "$unit.service" \
    "$home/config/systemd/user/quillbarrow-$odd.timer" \
    "$home/config/systemd/user/quillbarrow-$odd.service" 2>&1)
  check "systemd accepts the units" "0 []" "$? [$out]"
  q os-schedule "$odd" remove >/dev/null
fi
q os-schedule Nightly remove >/dev/null
check "units removed" "no" "$([ -e "$unit.timer" ] || [ -e "$unit.service" ] && echo yes || echo no)"

# ---- shortcut ----
q shortcut >/dev/null 2>&1
check "shortcut without task rc" 64 $?
q shortcut Nightly --location "$home/missing" >/dev/null 2>&1
check "missing folder rc" 1 $?
path=$(q shortcut Nightly --location "$home/links" --exit-when-idle)
check "shortcut path" "$home/links/Start Nightly.desktop" "$path"
path=$(q shortcut Nightly --location menu --name "Back up.now")
check "menu shortcut path" "$home/data/applications/Back up.desktop" "$path"
if command -v desktop-file-validate >/dev/null; then
  check "launchers are valid" "" "$(desktop-file-validate "$home/links/Start Nightly.desktop" "$path" 2>&1)"
fi
if command -v gio >/dev/null && gio help launch >/dev/null 2>&1; then
  rm -f "$home/dst/a.txt"
  (cd / && gio launch "$home/links/Start Nightly.desktop" >/dev/null 2>&1 &)
  if wait_for "$home/dst/a.txt"; then :; else echo "FAIL: the launcher did not run the task"; fails=$((fails + 1)); fi
  q send /EXITNOW >/dev/null 2>&1
else
  echo "gio launch is not available: the launcher was not opened"
fi

[ "$fails" -eq 0 ] && echo "os_schedule_shortcut: all checks passed"
exit $((fails > 0))
