#!/usr/bin/env bash
# What the preferences and wizards do, from quillbarrow-cli: the archiver and encryptor
# definitions, the autostart entry, the alert style, importing tasks from a settings
# backup made elsewhere, and the test e-mail against a real SMTP server with STARTTLS and
# AUTH LOGIN.
set -u
cli="$QB_BIN/quillbarrow-cli"
server_py="$QB_SOURCE_DIR/tests/support/smtp_test_server.py"

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "prefs_commands: $*" >&2; exit 1; }

export XDG_CONFIG_HOME="$work/config"
home="$work/home"
q() { "$cli" --config-dir "$home" "$@"; }

# ---- Definitions: add, change, refuse a clashing name, delete, restore the defaults ----
q definitions compressors add Mine 'AddFiles=mine a %%A %%f' ArchiveExtension=mine >/dev/null ||
  fail "add a compressor"
q definitions compressors show Mine | grep -qx 'AddFiles = mine a %%A %%f' || fail "the new compressor's command"
q definitions compressors set ZIP 'AddFiles=edited' >/dev/null || fail "edit ZIP"
q definitions compressors add zip >/dev/null 2>"$work/err" && fail "a name differing only in case was taken"
grep -q 'already exists' "$work/err" || fail "no reason for the refused name: $(cat "$work/err")"
q definitions compressors restore-defaults >/dev/null || fail "restore defaults"
q definitions compressors show ZIP | grep -q '^AddFiles = pkzip25 ' || fail "restore kept the edit"
q definitions compressors list | grep -qx Mine || fail "restore dropped the user's definition"
q definitions encryptors delete "DES (56 Bit)" >/dev/null || fail "delete an encryptor"
q definitions encryptors list | grep -qx "DES (56 Bit)" && fail "the deleted encryptor is still listed"
q definitions encryptors show "DES (56 Bit)" >/dev/null 2>&1 && fail "show of a deleted encryptor succeeded"
q definitions compressors frobnicate >/dev/null 2>&1; [ $? -eq 64 ] || fail "an unknown action is not a usage error"

# ---- Autostart: the entry starts the desktop program with the switch ----
q autostart on >/dev/null || fail "autostart on"
[ "$(q autostart status)" = on ] || fail "status after on"
# The settings folder travels with it, so a portable setup starts with its own settings.
grep -qxF "Exec=\"env\" \"QUILLBARROW_HOME=$home\" \"$QB_BIN/quillbarrow\" /SYSTEMSTARTUP" \
  "$XDG_CONFIG_HOME/autostart/quillbarrow.desktop" ||
  fail "the entry does not start the desktop program: $(cat "$XDG_CONFIG_HOME/autostart/quillbarrow.desktop")"
q autostart off >/dev/null || fail "autostart off"
[ "$(q autostart status)" = off ] || fail "status after off"
[ -e "$XDG_CONFIG_HOME/autostart/quillbarrow.desktop" ] && fail "the entry is still there"

# ---- Alert style: only Scheduled and Manual change ----
q options --set 'Tasks Defaults\EventsSilentErrorSoundFile=mine.wav' >/dev/null || fail "set a silent sound"
q alert-style sound:Ambient >/dev/null || fail "alert-style sound:Ambient"
opts=$(q options)
grep -qxF 'Tasks Defaults\EventsManualErrorSoundFile = Media/Ambient/Error.wav' <<<"$opts" || fail "manual sound file"
grep -qxF 'Tasks Defaults\EventsSilentErrorSoundFile = mine.wav' <<<"$opts" || fail "the silent sound changed"
grep -qxF 'Tasks Defaults\EventsScheduledStartBalloon = 0' <<<"$opts" || fail "balloons stayed on"
q alert-style email >/dev/null 2>&1 && fail "e-mail without a server was accepted"
q alert-style sound:Whale >/dev/null 2>&1; [ $? -eq 64 ] || fail "an unknown theme is not a usage error"

# ---- Import tasks from another user's backup ----
other="$work/other"
"$cli" --config-dir "$other" groups add Offsite >/dev/null || fail "the other user's group"
a=$("$cli" --config-dir "$other" add --name Photos --source "$work/p" --dest "$work/d1" --group Offsite) || fail "other add"
"$cli" --config-dir "$other" add --name Mail --source "$work/m" --dest "$work/d2" >/dev/null || fail "other add 2"
"$cli" --config-dir "$other" export "$work/other.reg" || fail "the other user's export"
mine=$(q add --name Photos --source "$work/mine" --dest "$work/d3") || fail "own add"
q set "$mine" "ID=$a" >/dev/null || fail "give the own task the other task's ID"
q import-tasks "$work/other.reg" --list | grep -q '^Mail	' || fail "--list does not list the tasks"
imported=$(q import-tasks "$work/other.reg") || fail "import-tasks"
grep -qx 'Photos (2)' <<<"$imported" || fail "the name in use did not get (2): $imported"
new_id=$(q list | awk -F'\t' '$2 == "Photos (2)" { print $1 }')
[ -n "$new_id" ] || fail "the imported task is not in the list"
[ "$new_id" != "$a" ] || fail "the colliding ID was kept"
q list | awk -F'\t' -v a="$a" '$1 == a && $2 == "Photos" { found = 1 } END { exit !found }' ||
  fail "the own task lost its ID"
q groups list | grep -qx Offsite || fail "the missing group was not created"
[ "$(q list | grep -c '')" -eq 4 ] || fail "expected three tasks and the header: $(q list)"
q import-tasks "$work/other.reg" --select Nobody >/dev/null 2>&1 && fail "an unknown name was accepted"
[ "$(q list | grep -c '')" -eq 4 ] || fail "a refused import changed the tasks"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\Quillbarrow\\1.0\\Tasks\\x]\n"Name"=bad\n' >"$work/bad.reg"
q import-tasks "$work/bad.reg" 2>"$work/err" && fail "a damaged file was imported"
grep -q 'line 4' "$work/err" || fail "the damaged line is not named: $(cat "$work/err")"

# ---- Test e-mail over STARTTLS with AUTH ----
if ! /usr/bin/python3 -c "import aiosmtpd" 2>/dev/null; then
  echo "prefs_commands: aiosmtpd missing, the test e-mail was not tried"
  exit 77
fi
mkdir -p "$work/mail" "$work/tls"
coproc SERVER { exec /usr/bin/python3 "$server_py" --mailbox "$work/mail" --login "ann:s3cret" \
                  --require-auth --tls-dir "$work/tls" 2>"$work/server.err"; }
server_pid=$SERVER_PID
read -r -t 30 ready port <&"${SERVER[0]}" || fail "the SMTP test server did not start"
[ "$ready" = READY ] || fail "unexpected server line: $ready $port"
q options --set "Global Performance\\TrustedCertificatesFile=$work/tls/ca.pem" \
  --set 'Tasks Defaults\EmailSmtpServer=127.0.0.1' --set "Tasks Defaults\\EmailSmtpServerPort=$port" \
  --set 'Tasks Defaults\EmailSmtpServerAuthUse=1' --set 'Tasks Defaults\EmailSmtpServerAuthUser=ann' \
  --secret 'Tasks Defaults\EmailSmtpServerAuthPassword' --set 'Tasks Defaults\EmailFrom=qb@example.org' \
  --set 'Tasks Defaults\EmailSubject=Typed subject' <<<wrong >/dev/null || fail "e-mail options"
q test-email --to ops@example.org >/dev/null 2>"$work/err" && fail "a refused login counted as sent"
grep -q "Email can't be sent!" "$work/err" || fail "no failure text: $(cat "$work/err")"
q options --set 'Tasks Defaults\EmailSmtpServerAuthPassword=s3cret' >/dev/null 2>"$work/err" &&
  fail "a password on the command line was taken"
grep -qF -- "--secret Tasks Defaults\EmailSmtpServerAuthPassword" "$work/err" ||
  fail "the refusal names no safe form: $(cat "$work/err")"
q options --secret 'Tasks Defaults\EmailSmtpServerAuthPassword' <<<s3cret >/dev/null || fail "password"
q test-email --to ops@example.org >"$work/out" 2>&1 || fail "test-email: $(cat "$work/out")"
grep -q 'successfully sent' "$work/out" || fail "no success text"
shopt -s nullglob
envelopes=("$work"/mail/*.envelope)
[ ${#envelopes[@]} -eq 1 ] || fail "expected one mail, got ${#envelopes[@]}"
grep -qx 'tls:1' "${envelopes[0]}" || fail "the mail did not travel over TLS"
grep -qx 'auth:ann' "${envelopes[0]}" || fail "the client did not log in"
mail="${envelopes[0]%.envelope}.eml"
grep -q '^Subject: Typed subject' "$mail" || fail "the subject is not the typed one"
grep -q 'the test message from Quillbarrow delivered successfully' "$mail" || fail "the body"
q options --set 'Tasks Defaults\EmailTo=' >/dev/null
q test-email >/dev/null 2>&1; [ $? -eq 64 ] || fail "no recipient is not a usage error"
echo "prefs_commands: ok"
