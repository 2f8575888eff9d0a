#!/usr/bin/env bash
# A real run of quillbarrow-cli mails its finish alert with the run's log to a real SMTP
# server on 127.0.0.1 that offers STARTTLS (a certificate of a private CA, trusted
# through the options) and AUTH LOGIN: one mail, sent over TLS, logged in, whose body
# holds the run's lines from "Task started." up to the line before "Task finished.", and
# no password anywhere in what the program wrote.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
server_py="$QB_SOURCE_DIR/tests/support/smtp_test_server.py"
/usr/bin/python3 -c "import aiosmtpd" 2>/dev/null || skip "aiosmtpd missing"

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

home="$work/home"
mkdir -p "$work/src/sub" "$work/mail" "$work/tls"
echo alpha > "$work/src/a.txt"
echo beta > "$work/src/sub/b.txt"
mail_password='Mail Pa55 word'

coproc SERVER { exec /usr/bin/python3 "$server_py" --mailbox "$work/mail" --login "ann:$mail_password" \
                  --require-auth --tls-dir "$work/tls" 2>"$work/server.err"; }
server_pid=$SERVER_PID
read -r -t 30 ready port <&"${SERVER[0]}" || die "the SMTP test server did not start"
[ "$ready" = READY ] || die "unexpected server line: $ready $port"

q() { "$cli" --config-dir "$home" "$@"; }
q options --set "Global Performance\\TrustedCertificatesFile=$work/tls/ca.pem" >/dev/null || die "options"
id=$(q add --name Mailed --source "$work/src" --dest "$work/dst") || die "add"
q set "$id" 'EventAlerts\UseDefault=0' 'EventAlerts\ScheduledFinishEmailUse=1' \
  'EventAlerts\ScheduledFinishEmail=ops@example.org' 'EventAlerts\ScheduledFinishEmailSendLog=1' \
  'EventAlerts\ScheduledFinishBalloon=0' \
  'EmailSettings\UseDefault=0' 'EmailSettings\SmtpServer=127.0.0.1' \
  "EmailSettings\\SmtpServerPort=$port" 'EmailSettings\SmtpServerAuthUse=1' \
  'EmailSettings\SmtpServerAuthUser=ann' --secret 'EmailSettings\SmtpServerAuthPassword' \
  'EmailSettings\SmtpServerEncryption=WhenOffered' \
  'EmailSettings\To=ops@example.org' 'EmailSettings\From=backup@example.org' \
  <<<"$mail_password" >/dev/null || die "set"

# A command-line run counts as a scheduled one (as /RUNTASK does): its alert settings apply.
q run "$id" > "$work/run.out" 2>&1 || { cat "$work/run.out"; die "the run failed"; }

shopt -s nullglob
envelopes=("$work"/mail/*.envelope)
[ ${#envelopes[@]} -eq 1 ] || { cat "$work/run.out"; die "expected one mail, got ${#envelopes[@]}"; }
grep -qx 'tls:1' "${envelopes[0]}" || die "the mail did not travel over TLS"
grep -qx 'auth:ann' "${envelopes[0]}" || die "the client did not log in"
mail="${envelopes[0]%.envelope}.eml"

# The body's log part, as the task's log file has the run.
body=$(sed '1,/^\r\{0,1\}$/d' "$mail" | tr -d '\r')
log_part=$(printf '%s\n' "$body" | sed -n '/^Detailed backup log: $/,$p' | tail -n +2)
[ -n "$log_part" ] || { echo "$body"; die "no log in the finish mail"; }
first=$(printf '%s\n' "$log_part" | head -n 1)
last=$(printf '%s\n' "$log_part" | grep -v '^$' | tail -n 1)
case "$first" in *"Task started."*) ;; *) die "the log part starts with: $first" ;; esac
case "$last" in *"Task finished."*) die "the log part holds the finish line" ;; esac
printf '%s\n' "$log_part" | grep -q 'a.txt' || die "the log part lacks the copied file"
printf '%s\n' "$body" | grep -q 'Task finished.' || die "the mail does not tell the finish"

# The run's log as written: the last line before "Task finished." is the mail's last.
log_file=$(find "$home" -name '*.log' | head -n 1)
[ -n "$log_file" ] || die "no log file"
before_finish=$(grep -B1 'Task finished.' "$log_file" | head -n 1)
text_of() { printf '%s\n' "$1" | sed -E 's/^.*[0-9]{2}:[0-9]{2}:[0-9]{2}:? //'; }
[ "$(text_of "$before_finish")" = "$(text_of "$last")" ] ||
  die "mail ends with '$last', log has '$before_finish'"

if grep -rqF "$mail_password" "$work/run.out" "$home"/state 2>/dev/null; then
  die "the mail password reached the output or a log"
fi
echo "alert_mail_e2e: all checks passed"
