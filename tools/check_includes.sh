#!/usr/bin/env bash
# Refuses a project include in src/ that reaches a folder its folder may not
# use. Each folder builds only on the folders below it:
#
#   base     nothing (settings, X handles, fatal end, clock, generator)
#   geom     nothing (vectors, matrices, point lists)
#   image    base
#   stack    base, image
#   objects  base, geom, image, stack
#   puzzle   base, geom, objects, stack
#   save     nothing (saved-game files, no X)
#   app      everything
#
# The one call upward, a dropped tile asking the puzzle for a join, is the
# single exception listed below.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
    [base]=""
    [geom]=""
    [image]="base"
    [stack]="base image"
    [objects]="base geom image stack"
    [puzzle]="base geom objects stack"
    [save]=""
    [app]="base geom image stack objects puzzle save"
)
exceptions=("src/objects/moveable.cpp:puzzle/puzzle.h")

status=0
while IFS= read -r file; do
    folder=${file#src/}
    folder=${folder%%/*}
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "$file: folder '$folder' has no include rule in tools/check_includes.sh"
        status=1
        continue
    fi
    while IFS= read -r line; do
        target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"$line")
        to=${target%%/*}
        [ "$to" = "$folder" ] && continue
        [[ " ${allowed[$folder]} " == *" $to "* ]] && continue
        [[ " ${exceptions[*]} " == *" $file:$target "* ]] && continue
        echo "$file: includes \"$target\", but $folder may include only: ${allowed[$folder]:-nothing else}"
        status=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
exit $status
