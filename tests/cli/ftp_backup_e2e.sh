#!/usr/bin/env bash
# Whole runs of `quillbarrow-cli run` to an FTP server (pyftpdlib on 127.0.0.1): a tree
# of 2,000 files arrives byte for byte, a second run uploads nothing, a changed file is
# uploaded alone with its previous copy kept as a version, and the password never shows
# in the run's output or in any log file.
set -u
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
cli="$QB_BIN/quillbarrow-cli"
python=/usr/bin/python3
if ! [ -x "$python" ] || ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
  skip "pyftpdlib for $python is not installed"
fi
home=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" QUILLBARROW_HOME="$home/qbhome"
q() { "$cli" --config-dir "$home/cfg" "$@"; }
password='e2e-Secret-42'
s="$home/src"; root="$home/ftproot"; d="$root/backup"
mkdir -p "$s" "$root"

# ---- the server ----
"$python" "$QB_SOURCE_DIR/tests/support/ftp_test_server.py" --root "$root" --user backup \
  --password "$password" --port 0 >"$home/server.out" 2>"$home/server.log" &
server=$!
for _ in $(seq 100); do grep -q '^READY ' "$home/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$home/server.out")
if [ -z "$port" ]; then echo "FAIL: the FTP server did not start: $(cat "$home/server.log")"; exit 1; fi

# ---- 2,000 files in 20 folders, text and binary, some empty; dated an hour ago ----
"$python" - "$s" <<'EOF'
import os, random, sys, time
root = sys.argv[1]
rng = random.Random(2000)
then = time.time() - 3600
for folder in range(20):
    path = os.path.join(root, "folder %02d" % folder, "inner" if folder % 3 == 0 else "")
    os.makedirs(path, exist_ok=True)
    for n in range(100):
        name = os.path.join(path, "file-%03d%s" % (n, ".bin" if n % 4 == 0 else ".txt"))
        size = 0 if n == 7 else rng.randrange(1, 20000)
        with open(name, "wb") as f:
            f.write(rng.randbytes(size) if n % 4 == 0 else
                    ("line %d\r\n" % n).encode() * (size // 10 + 1))
        os.utime(name, (then, then))
EOF
check "source files" 2000 "$(find "$s" -type f | wc -l)"

id=$(q add --name FtpBackup --source "$s" --dest "$home/unused")
q set "$id" DestType=dtFtp DestFTP_Address=127.0.0.1 DestFTP_Port="$port" DestFTP_Login=backup \
  --secret DestFTP_Password DestFTP_Encryption=WhenOffered DestFTP_Folder=/backup \
  DestFTP_PassiveMode=1 DestFTP_TimeOut=10 \
  DestFTP_ReconnectRetries=2 DestFTP_PauseBeforeRetry=0 VersionsKeepType=vkSameFolder \
  <<<"$password" >/dev/null \
  || { echo "FAIL: the task could not be made an FTP task"; exit 1; }

# server_files: every file on the server with its size and modification time, index left out.
server_files() { (cd "$d" && find . -type f ! -name '*.idx' -printf '%P %s %T@\n' | LC_ALL=C sort); }

out=$(q run -v "$id"); rc=$?
check "first run rc" 0 $rc
diff -r -x '*.idx' "$s" "$d" >/dev/null || { echo "FAIL: the server's copy differs from the sources"; fails=$((fails + 1)); }
check "every file uploaded" 2000 "$(grep -c ': Copying ' <<<"$out")"
check "index file on the server" 1 "$(find "$d" -maxdepth 1 -name "$id.idx" | wc -l)"

before=$(server_files)
out=$(q run -v "$id"); rc=$?
check "second run rc" 0 $rc
check "second run uploads nothing" 0 "$(grep -c ': Copying ' <<<"$out")"
check "server files untouched" "$before" "$(server_files)"

changed="$s/folder 05/file-010.txt"
old=$(cat "$changed")
printf 'changed content' >"$changed"
out=$(q run -v "$id"); rc=$?
check "third run rc" 0 $rc
check "one upload" 1 "$(grep -c ': Copying ' <<<"$out")"
check "changed file on the server" "changed content" "$(cat "$d/folder 05/file-010.txt")"
versions=("$d/folder 05/file-010 (Version "*").txt")
check "one version kept" 1 "${#versions[@]}"
check "version holds the old content" "$old" "$(cat "${versions[0]}")"

# The password appears nowhere the user reads: the run's output and every log file.
check "password masked in the output" 0 "$(grep -cF -- "$password" <<<"$out")"
check "log lines of the conversation" 1 "$(grep -c 'PASS \*\*\*\*\*\*\*\*\*\*\*\*' <<<"$out" | sed 's/^[1-9][0-9]*$/1/')"
leaks=$(grep -rlF -- "$password" "$home/state" "$home/qbhome" --include='*.log' 2>/dev/null | wc -l)
check "password in no log file" 0 "$leaks"

finish
