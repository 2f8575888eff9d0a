#!/usr/bin/env bash
# Nothing below the user interface may include a Qt header.
set -eu
cd "$QB_SOURCE_DIR/src"
hits=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Z]|Qt[A-Za-z]*/|qt)' common platform model engine schedule || true)
if [ -n "$hits" ]; then
  echo "Qt headers included below src/app:"; echo "$hits"; exit 1
fi
