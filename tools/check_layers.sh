#!/usr/bin/env bash
# The library's source folders are floors, each built on the ones below it:
#   pdcore <- font <- jov <- pdpage <- kestro
# A file may include headers of its own folder and of lower floors only.
# Usage: check_layers.sh <libs folder>
set -euo pipefail
libs="${1:?usage: check_layers.sh <libs folder>}"
floors=(pdcore font jov pdpage kestro)

declare -A level owner
for i in "${!floors[@]}"; do
    level[${floors[$i]}]=$i
done
# which floor each header lives on
for d in "${floors[@]}"; do
    [ -d "$libs/$d" ] || { echo "check_layers: no folder $libs/$d" >&2; exit 2; }
    while IFS= read -r h; do
        name="${h##*/}"
        name="${name%.in}"          # kestro.h is made from kestro.h.in
        if [ -n "${owner[$name]:-}" ]; then
            echo "check_layers: header $name is in both ${owner[$name]} and $d" >&2
            exit 2
        fi
        owner[$name]=$d
    done < <(find "$libs/$d" -type f \( -name '*.h' -o -name '*.def' -o -name '*.h.in' \))
done

bad=0
for d in "${floors[@]}"; do
    while IFS=: read -r file line text; do
        inc="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$text")"
        [ -n "$inc" ] || continue
        name="${inc##*/}"
        up="${owner[$name]:-}"
        [ -n "$up" ] || continue
        if ((level[$up] > level[$d])); then
            echo "${file#"$libs"/}:$line: $d includes $inc of the higher floor $up"
            bad=1
        fi
    done < <(grep -rnH --include='*.cpp' --include='*.c' --include='*.h' --include='*.def' --include='*.in' \
                 -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$libs/$d" || true)
done
if ((bad)); then
    echo "check_layers: includes must run down the floors ${floors[*]}" >&2
    exit 1
fi
echo "check_layers: includes run down the floors ${floors[*]}"
