#!/usr/bin/env bash
# Whole `quillbarrow-cli run`s with outside programs: a single 7-Zip archive with a
# password, per-file AES encryption with openssl, both together, and programs before and
# after the work. The archives and encrypted files are checked with the tools themselves
# and the task's passwords; no password may appear in the log.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home/cfg" "$@"; }
command -v 7z >/dev/null || skip "7z missing (p7zip-full)"
command -v openssl >/dev/null || skip "openssl missing"
decrypt() { openssl enc -d -aes-256-cbc -pbkdf2 -in "$1" -out "$2" -pass "pass:$3"; }
no_secrets() {  # no_secrets ID: the task's log holds none of the passwords
  local log; log=$(q log "$1")
  for secret in zip-secret crypt-secret; do
    if grep -qF -- "$secret" <<<"$log"; then fail "password $secret in the log of $1"; fi
  done
}

mkdir -p "$home/src/sub dir"
echo "first file" >"$home/src/a.txt"
head -c 50000 /dev/urandom >"$home/src/sub dir/b c.bin"

# ---- one 7-Zip archive for the run, with a password ----
mkdir -p "$home/seven"
id=$(q add --name Seven --source "$home/src" --dest "$home/seven" --set CompressUse=1 --set CompressType=7-Zip \
  --set CompressFilename=backup.7z --secret CompressPassword <<<zip-secret)
q run "$id" >"$home/seven.log" 2>&1 || fail "7-Zip run failed: $(cat "$home/seven.log")"
archive="$home/seven/backup.7z"
if [ -f "$archive" ]; then
  7z t -pzip-secret "$archive" >/dev/null || fail "7z t failed on $archive"
  7z t -pwrong "$archive" >/dev/null 2>&1 && fail "the archive opens without its password"
  7z e -so -pzip-secret "$archive" "${home#/}/src/sub dir/b c.bin" 2>/dev/null | cmp -s - "$home/src/sub dir/b c.bin" ||
    fail "sub dir/b c.bin differs in the archive"
else
  fail "no archive: $(ls -R "$home/seven")"
fi
no_secrets "$id"

# ---- every file encrypted with AES (openssl) ----
mkdir -p "$home/aes"
id=$(q add --name Aes --source "$home/src" --dest "$home/aes" --set CryptUse=1 \
  --set "CryptType=AES-256 (OpenSSL)" --secret CryptPassword <<<crypt-secret)
q run "$id" >"$home/aes.log" 2>&1 || fail "AES run failed: $(cat "$home/aes.log")"
for file in a.txt "sub dir/b c.bin"; do
  encrypted="$home/aes/$file.aes"
  if [ ! -f "$encrypted" ]; then fail "no encrypted $file: $(ls -R "$home/aes")"; continue; fi
  decrypt "$encrypted" "$home/plain" crypt-secret || fail "openssl could not decrypt $encrypted"
  cmp -s "$home/plain" "$home/src/$file" || fail "$file differs after decryption"
  decrypt "$encrypted" "$home/plain" wrong 2>/dev/null && cmp -s "$home/plain" "$home/src/$file" &&
    fail "$encrypted decrypts without its password"
done
no_secrets "$id"

# ---- one archive, then encrypted ----
mkdir -p "$home/both"
id=$(q add --name Both --source "$home/src" --dest "$home/both" --set CompressUse=1 --set CompressType=7-Zip \
  --set CompressFilename=all.7z --secret CompressPassword --set CryptUse=1 \
  --set "CryptType=AES-256 (OpenSSL)" --secret CryptPassword < <(printf 'zip-secret\ncrypt-secret\n'))
q run "$id" >"$home/both.log" 2>&1 || fail "compress-and-encrypt run failed: $(cat "$home/both.log")"
if [ -f "$home/both/all.aes" ]; then
  decrypt "$home/both/all.aes" "$home/all.7z" crypt-secret || fail "openssl could not decrypt all.aes"
  7z t -pzip-secret "$home/all.7z" >/dev/null || fail "the decrypted archive does not test"
else
  fail "no encrypted archive: $(ls -R "$home/both")"
fi
no_secrets "$id"

# ---- programs before (waited for, two lines, exit 1) and after (not waited for) ----
mkdir -p "$home/progs/dst" "$home/my tools"
cat >"$home/my tools/before.sh" <<'SH'
#!/bin/sh
echo "preparing in $(pwd)"
echo "second line"
exit 1
SH
cat >"$home/my tools/after.sh" <<'SH'
#!/bin/sh
echo $$ > "$1"
exec sleep 3600
SH
chmod +x "$home/my tools/before.sh" "$home/my tools/after.sh"
id=$(q add --name Progs --source "$home/src" --dest "$home/progs/dst" --set RunPrograms\\UseDefault=0 \
  --set RunPrograms\\Before=1 --set "RunPrograms\\BeforeProgramName=$home/my tools/before.sh --quiet" \
  --set RunPrograms\\After=1 --set "RunPrograms\\AfterProgramName=$home/my tools/after.sh $home/after.pid" \
  --set RunPrograms\\AfterWaitProgram=0)
q run "$id" >"$home/progs.log" 2>&1 || fail "run with programs failed: $(cat "$home/progs.log")"
log=$(q log "$id")
for line in "Waiting for execution finish..." "Console: $home/my tools/before.sh: preparing in" \
  "Console: $home/my tools/before.sh: second line" "...external program execution done!" \
  "WARNING: Command executed, but abnormal exit code returned: 1." \
  "Command executed ($home/my tools/after.sh $home/after.pid)!" "Task finished."; do
  grep -qF -- "$line" <<<"$log" || fail "[$line] not in the log: $log"
done
[ -f "$home/progs/dst/a.txt" ] || fail "the work did not run after the failed program before"
for _ in $(seq 100); do [ -s "$home/after.pid" ] && break; sleep 0.05; done
pid=$(cat "$home/after.pid" 2>/dev/null)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; else fail "the program after did not outlive the run"; fi

finish
