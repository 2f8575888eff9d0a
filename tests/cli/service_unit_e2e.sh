#!/usr/bin/env bash
# `daemon --install-service` and `--uninstall-service` against a stand-in systemctl that
# records what it is asked: the unit is written and enabled, then disabled, stopped and
# removed; a second uninstall has nothing to do; a unit someone else wrote is kept; a
# failing user manager is reported.
set -u
cli="$QB_BIN/quillbarrow-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
export QUILLBARROW_HOME="$work/qb"
export XDG_CONFIG_HOME="$work/config"
unit="$XDG_CONFIG_HOME/systemd/user/quillbarrow.service"

# The stand-in: logs each call; fails every call when $work/manager-down exists.
mkdir -p "$work/bin"
cat >"$work/bin/systemctl" <<STUB
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
[ ! -e "$work/manager-down" ]
STUB
chmod +x "$work/bin/systemctl"
export PATH="$work/bin:$PATH"
calls() { cat "$work/systemctl.log" 2>/dev/null; : >"$work/systemctl.log"; }

out=$("$cli" daemon --install-service 2>&1)
check "install rc" 0 $?
contains "install names the unit" "wrote $unit" "$out"
contains "install enables and starts it" "--user enable --now quillbarrow.service" "$(calls)"
contains "the unit runs the daemon" "daemon" "$(grep '^ExecStart=' "$unit")"
[ -z "$(grep -E 'DISPLAY|graphical-session' "$unit")" ] ||
  fail "the unit must not wait for a graphical session"

out=$("$cli" daemon --uninstall-service 2>&1)
check "uninstall rc" 0 $?
contains "uninstall disables and stops" "--user disable --now quillbarrow.service" "$(calls)"
contains "uninstall says what it removed" "removed $unit" "$out"
[ -e "$unit" ] && fail "the unit file is still there"

out=$("$cli" daemon --uninstall-service 2>&1)
check "second uninstall rc" 0 $?
contains "second uninstall only disables" "stopped and disabled" "$out"
calls >/dev/null

# No user manager (a plain shell over ssh without lingering): the file still goes, and
# nothing claims it was stopped.
"$cli" daemon --install-service >/dev/null 2>&1
touch "$work/manager-down"
out=$("$cli" daemon --uninstall-service 2>&1)
check "uninstall without a manager rc" 0 $?
contains "the file goes without a manager" "removed $unit" "$out"
grep -q "stopped and disabled" <<<"$out" && fail "claims a stop the manager refused"
out=$("$cli" daemon --uninstall-service 2>&1)
contains "nothing left to remove" "not installed for this user" "$out"
rm -f "$work/manager-down"

# A unit of the same name written by hand stays.
printf '[Service]\nExecStart=/usr/local/bin/my-own-backup\n' >"$unit"
out=$("$cli" daemon --uninstall-service 2>&1)
check "foreign unit rc" 1 $?
contains "foreign unit is left in place" "left in place" "$out"
check "foreign unit unchanged" "ExecStart=/usr/local/bin/my-own-backup" "$(grep ExecStart "$unit")"

out=$("$cli" daemon --uninstall-service --now 2>&1)
check "unknown option rc" 64 $?
finish
