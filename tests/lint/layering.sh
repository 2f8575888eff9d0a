#!/usr/bin/env bash
# Dependencies between the layers of src/ point downwards only:
#   app, cli -> host -> schedule -> engine -> model, net, zip -> platform -> common
# A file may include headers of its own layer and of layers below it; model, net and zip
# stand side by side and know nothing of each other. Nothing below app includes Qt.
set -eu
cd "${QB_SOURCE_DIR:-$(dirname "$0")/../..}/src"

rank() {
    case "$1" in
        common) echo 0 ;;
        platform) echo 1 ;;
        model | net | zip) echo 2 ;;
        engine) echo 3 ;;
        schedule) echo 4 ;;
        host) echo 5 ;;
        cli | app) echo 6 ;;
        *) echo -1 ;;
    esac
}

bad=0
while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^\s*#\s*include\s*"([^"]+)".*/\1/' <<<"${rest#*:}")
    from=${file%%/*}
    to=${target%%/*}
    [ "$target" = "${target#*/}" ] && continue  # a header of the same folder or generated
    [ "$from" = "$to" ] && continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    [ "$rt" -lt 0 ] && continue
    if [ "$rt" -ge "$rf" ]; then
        echo "$file:$line includes $target: layer $from may not depend on $to"
        bad=1
    fi
done < <(grep -rnE '^\s*#\s*include\s*"' --include='*.cpp' --include='*.h' .  | sed 's|^\./||')

qt=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Z]|Qt[A-Za-z]*/|qt)' common platform net zip model engine schedule host cli || true)
if [ -n "$qt" ]; then
    echo "Qt headers included below src/app:"
    echo "$qt"
    bad=1
fi
exit $bad
