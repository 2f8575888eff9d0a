#!/usr/bin/env bash
# quillbarrow-cli backups with the built-in ZIP compressor: one archive for the run and
# one archive per file, both whole by `unzip -t` and holding the files' own bytes.
set -u
cli="$QB_BIN/quillbarrow-cli"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
command -v unzip >/dev/null || skip "unzip missing"

mkdir -p "$home/src/sub" "$home/one" "$home/each"
echo "first file" >"$home/src/a.txt"
head -c 50000 /dev/urandom >"$home/src/sub/b.bin"

# ---- one archive for the run (a task added here has no archive name of its own) ----
id=$(q add --name Z --source "$home/src" --dest "$home/one" --set CompressUse=1 \
  --set CompressFilename=backup.zip)
q run "$id" >"$home/one.log" 2>&1 || fail "single archive run failed: $(cat "$home/one.log")"
archives=$(find "$home/one" -name '*.zip')
[ "$(wc -l <<<"$archives")" = 1 ] && [ -n "$archives" ] || fail "expected one archive, got [$archives]"
if [ -n "$archives" ]; then
  unzip -tq "$archives" >/dev/null || fail "unzip -t failed on $archives"
  names=$(unzip -Z1 "$archives" | sort | tr '\n' ' ')
  [ "$names" = "a.txt sub/b.bin " ] || fail "entries of the single archive: [$names]"
  unzip -p "$archives" sub/b.bin | cmp -s - "$home/src/sub/b.bin" || fail "sub/b.bin differs in the archive"
fi

# ---- one archive per file ----
id=$(q add --name ZS --source "$home/src" --dest "$home/each" --set CompressUse=1 --set CompressSeparate=1)
q run "$id" >"$home/each.log" 2>&1 || fail "separate archives run failed: $(cat "$home/each.log")"
for file in a.txt sub/b.bin; do
  archive=$(find "$home/each" -name "$(basename "$file").zip")
  if [ -z "$archive" ]; then fail "no archive for $file"; continue; fi
  unzip -tq "$archive" >/dev/null || fail "unzip -t failed on $archive"
  names=$(unzip -Z1 "$archive")
  [ "$names" = "$(basename "$file")" ] || fail "entry of $archive: [$names]"
  unzip -p "$archive" "$(basename "$file")" | cmp -s - "$home/src/$file" || fail "$file differs in $archive"
done

finish
