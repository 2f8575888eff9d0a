#!/usr/bin/env bash
# Passwords reach quillbarrow-cli on standard input only: `set --secret NAME` reads the
# value there, no process listing ever shows it, and a password given as Name=Value is
# refused with the safe form named.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'exec 7>&- 2>/dev/null; rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
value() { q show "$1" --show-secrets | grep -F -- "$2 = " | head -n1 | sed 's/^[^=]* = //'; }
secret='Ftp-Pa55 word'

id=$(q add --name Ftp --source "$home" --dest "$home/bk") || die "add"

# ---- Name=Value is refused and changes nothing ----
out=$(q set "$id" "DestFTP_Password=$secret" 2>&1)
check "Name=Value rc" 1 $?
contains "names the safe form" "--secret Destination\\DestFTP_Password" "$out"
check "nothing stored" "" "$(value "$id" 'DestFTP_Password')"
q set "$id" DestFTP_Password= >/dev/null
check "emptying is fine" 0 $?

# ---- while `set --secret` waits for its line, its command line holds no secret ----
mkfifo "$home/in"
"$cli" --config-dir "$home" set "$id" --secret DestFTP_Password <"$home/in" >"$home/set.out" 2>&1 &
pid=$!
exec 7>"$home/in"  # the writer end: the command now waits for its line
for _ in $(seq 50); do [ -r "/proc/$pid/cmdline" ] && break; sleep 0.1; done
cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
contains "the waiting command is ours" "--secret DestFTP_Password" "$cmdline"
[[ $cmdline == *Pa55* ]] && fail "the secret is on the command line: $cmdline"
printf '%s\n' "$secret" >&7
exec 7>&-
wait "$pid"
check "set --secret rc" 0 $?
check "stored from standard input" "$secret" "$(value "$id" 'DestFTP_Password')"
check "masked without --show-secrets" "********" \
  "$(q show "$id" | grep -F 'DestFTP_Password = ' | sed 's/^[^=]* = //')"

# ---- input that ends early stores nothing; a value that is no secret is refused ----
q set "$id" --secret CryptPassword </dev/null >/dev/null 2>&1
check "no line rc" 1 $?
q set "$id" --secret Name <<<x >/dev/null 2>&1
check "no secret rc" 1 $?
check "name unchanged" "Ftp" "$(value "$id" 'Name')"

# ---- an FTP address with a password in it is refused; without one it makes the task ----
while IFS='|' read -r what; do
  read -ra words <<<"$what"
  out=$(q "${words[@]}" 2>&1 </dev/null)
  check "$what rc" 1 $?
  contains "$what names the safe form" "--secret DestFTP_Password" "$out"
  [[ $out == *s3cr3t* ]] && fail "$what repeats the password: $out"
done <<EOF_TABLE
add --name F1 --source $home --dest ftp://me:s3cr3t@127.0.0.1/bk
add --name F1 --source $home --dest FTP://me:s3cr3t@[::1]:2121/bk --secret DestFTP_Password
set $id DestFTP_Address=ftp://me:s3cr3t@127.0.0.1:2121/bk
EOF_TABLE
check "refused adds add nothing" 1 "$(q list | tail -n +2 | wc -l)"
ftp=$(q add --name F2 --source "$home" --dest ftp://me@127.0.0.1:2121/bk --secret DestFTP_Password \
  <<<"$secret")
check "add --dest ftp:// rc" 0 $?
check "an FTP destination" 1 "$(value "$ftp" 'DestType')"
check "its address" ftp://me@127.0.0.1:2121/bk "$(value "$ftp" 'DestFTP_Address')"
check "its password from standard input" "$secret" "$(value "$ftp" 'DestFTP_Password')"

# ---- the help shows only the safe form ----
help=$(q help 2>&1; q --help 2>&1)
contains "help names --secret" "--secret NAME" "$help"
finish
