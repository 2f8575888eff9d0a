#!/usr/bin/env bash
# Every language file shipped in resources/ against the messages of the sources: each
# message has a text, no entry names a message the program does not have, and each text
# keeps the %s and %d of the English one in their order.
set -u
shopt -s nullglob
files=("$QB_SOURCE_DIR"/resources/*.lng)
[ ${#files[@]} -gt 0 ] || { echo "language_files: no language file is shipped"; exit 1; }
command -v python3 >/dev/null || { echo "language_files: skipped: python3 is missing"; exit 77; }
python3 "$QB_SOURCE_DIR/scripts/language-catalogue" check "${files[@]}"
