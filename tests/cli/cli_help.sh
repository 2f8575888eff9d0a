#!/usr/bin/env bash
# quillbarrow-cli as a new user meets it: every command explains itself with --help, -h
# and `help COMMAND`; options a command does not know are refused before anything is
# read or written (the settings are compared before and after, and no stray file
# appears); the task checks refuse, complete and warn; --json validates against the
# schemas kept beside this script; the manual pages and completions the build writes
# are usable.
set -u
cli="$QB_BIN/quillbarrow-cli"
py=/usr/bin/python3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$QB_SOURCE_DIR/tests/support/shell_checks.sh"
q() { "$cli" --config-dir "$home" "$@"; }
value() { q show "$1" | grep -F -- "$2 = " | head -n1 | sed 's/^[^=]* = //'; }
state() { sqlite3 "$(find "$home" -name settings.db | head -n1)" .dump; }

mkdir -p "$home/src" "$home/dst" "$home/cwd"
id=$(q add --name Docs --source "$home/src" --dest "$home/dst")
q add --name "My Photos" --source "$home/src" --dest "$home/dst/p" >/dev/null
q groups add Daily

# ---- help for every command the program lists ----
commands=$(q --help | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}')
[ "$(wc -l <<<"$commands")" -ge 25 ] || fail "too few commands in --help: [$commands]"
for c in $commands; do
  out=$(q "$c" --help 2>&1)
  check "$c --help rc" 0 $?
  contains "$c --help usage" "Usage: quillbarrow-cli $c" "$out"
  contains "$c --help example" "Examples:" "$out"
  check "$c -h is --help" "$out" "$(q "$c" -h 2>&1)"
  check "help $c is --help" "$out" "$(q help "$c" 2>&1)"
done

# ---- fragments a user looks for ----
while IFS='|' read -r args fragment; do
  [ -z "$args" ] && continue
  eval "set -- $args"
  contains "$args" "$fragment" "$(q "$@" 2>&1)"
done <<'FRAGMENTS'
add --help|--dest DIR
add --help|quillbarrow-cli add --name Documents
show --help|--show-secrets
list --help|--json
run --help|--accept-new-destination
--help|Usage: quillbarrow-cli [--config-dir DIR] COMMAND
-h|Commands:
help|  help [COMMAND]
FRAGMENTS

# ---- refusals: exit code and message; nothing read or written changes ----
before=$(state)
cd "$home/cwd" || die "no scratch folder"
while IFS='|' read -r args rc fragment; do
  [ -z "$args" ] && continue
  eval "set -- $args"
  err=$(q "$@" 2>&1 >/dev/null)
  check "$args: rc" "$rc" "$?"
  contains "$args: message" "$fragment" "$err"
done <<'REFUSALS'
export --force all.reg|64|unknown option --force
import --merge all.reg|64|unknown option --merge
duplicate Docs -x|64|unknown option -x
delete Docs --yes|64|unknown option --yes
add --name X --source /a --dest /b --bogus|64|unknown option --bogus
set Docs --frob Name=Y|64|unknown option --frob
list --json --nope|64|unknown option --nope
groups add --new|64|unknown option --new
run Docs --verbose|64|unknown option --verbose
help nosuch|64|unknown command 'nosuch'
nosuch|64|unknown command 'nosuch'
add --name X --source /a --dest /b --group Nope|1|no task group "Nope"
set Docs BelongToGroup=Nope|1|no task group "Nope"
add --name Docs --source /a --dest /b|1|already named "Docs"
set Docs 'Name=My Photos'|1|already named "My Photos"
set Docs 'Name= '|1|needs a name
set Docs CompressUse=maybe|1|yes/no
set Docs 'Bandwidth\Use=sometimes'|1|on/off
REFUSALS
for c in export duplicate import delete; do q "$c" --help >/dev/null; done
check "no file appeared" "" "$(ls -A "$home/cwd")"
check "refusals changed nothing" "$before" "$(state)"
cd / || die "cd /"

# ---- one set of task checks: completed values and warnings ----
q set Docs CompressUse=yes 2>/dev/null
check "archive name filled" "Docs.zip" "$(value "$id" 'Compress\CompressFilename')"
q set Docs 'Bandwidth\Use=on' CompressUse=off
check "on/off spelling" "1 0" "$(value "$id" 'Bandwidth\Use') $(value "$id" 'Compress\CompressUse')"
q set Docs BelongToGroup=Daily
check "existing group" Daily "$(value "$id" 'ExtendedData\BelongToGroup')"
err=$( (cd "$home" && q add --name Unplugged --source media/src --dest ~/qb-unplugged-dest) 2>&1 >/dev/null)
check "missing folders are accepted" 0 $?
contains "source warning" "quillbarrow-cli: warning: The source folder \"$home/media/src\" does not exist" "$err"
contains "destination warning" "The destination folder \"$HOME/qb-unplugged-dest\" does not exist" "$err"
check "relative source made absolute" "$home/media/src" "$(value Unplugged 'Source\SourceFolders\1\Folder')"

# ---- JSON: typed, and as the schemas kept with the tests say ----
q set Docs 'ExtendedData\LastRun=2024-03-01T10:00:00'
q schedule Docs add daily At=02:00 >/dev/null
if "$py" -c 'import jsonschema' 2>/dev/null; then
  for doc in list show; do
    if [ $doc = list ]; then q list --json >"$home/$doc.json"; else q show Docs --json >"$home/$doc.json"; fi
    out=$("$py" - "$QB_SOURCE_DIR/tests/cli/schemas/$doc.schema.json" "$home/$doc.json" <<'PY' 2>&1
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.validate(json.load(open(sys.argv[2])), schema, cls=jsonschema.Draft202012Validator)
PY
    )
    check "$doc --json matches its schema" "" "$out"
  done
  typed=$("$py" - "$home/list.json" "$home/show.json" <<'PY'
import json, sys
tasks = {t["name"]: t for t in json.load(open(sys.argv[1]))["tasks"]}
show = json.load(open(sys.argv[2]))
v = show["values"]
print(tasks["Docs"]["last_run"][:19], tasks["Docs"]["group"], tasks["My Photos"]["last_run"],
      tasks["My Photos"]["group"], tasks["My Photos"]["next_run"], tasks["Docs"]["next_run"][11:19],
      v["Compress\\CompressUse"], v["Compress\\CompressLevel"], show["schedule"][0]["values"]["DailyStartTime"],
      "1899" in json.dumps(show) + open(sys.argv[1]).read())
PY
  )
  check "typed values" "2024-03-01T10:00:00 Daily None None None 02:00:00 False 7 02:00:00 False" "$typed"
else
  echo "cli_help: python3-jsonschema is missing: the JSON schema checks were not run"
  fails=$((fails + 1))
fi

# ---- the manual pages and completions the build wrote ----
share="$QB_BIN/../share"
for page in quillbarrow-cli quillbarrow; do
  [ -s "$share/man/man1/$page.1" ] || { fail "no manual page $page.1"; continue; }
  check "$page.1 is what the program prints" "$(q --print-man-page $page)" "$(cat "$share/man/man1/$page.1")"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$share/man/man1/$page.1" 2>&1)
    check "$page.1 renders without warnings" "" "$warnings"
  fi
done
manual=$(groff -man -Tascii -P-cbou "$share/man/man1/quillbarrow-cli.1" 2>/dev/null)
for c in $commands; do contains "manual page has $c" "quillbarrow-cli $c" "$manual"; done
contains "desktop manual lists the switches" "/RUNTASK=NAME" "$(cat "$share/man/man1/quillbarrow.1")"
if [ -x "$QB_BIN/quillbarrow" ]; then
  out=$("$QB_BIN/quillbarrow" --help)
  check "quillbarrow --help rc" 0 $?
  contains "quillbarrow --help lists the switches" "/RUNTASK=NAME" "$out"
fi

bash_completion="$share/bash-completion/completions/quillbarrow-cli"
complete_words() {  # complete_words WORD... : what Tab offers for the last word
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillbarrow_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    sh "$bash_completion" "$cli" "$@"
}
check "commands complete" "schedule send set shortcut show sources status" "$(complete_words s | LC_ALL=C sort | xargs)"
check "task names complete, quoted" 'My\ Photos' "$(complete_words --config-dir "$home" show M)"
check "options complete" "--json" "$(complete_words --config-dir "$home" show Docs --j)"
check "help completes commands" "restore" "$(complete_words help rest)"
if command -v zsh >/dev/null; then
  zsh -n "$share/zsh/vendor-completions/_quillbarrow-cli"
  check "zsh completion parses" 0 $?
else
  echo "cli_help: zsh is missing: the zsh completion was not parsed"
  fails=$((fails + 1))
fi
finish
