#!/bin/bash
# Writes third-party PNGs for image_bench into a directory: page<i>.png,
# RGB renders (1000 x 800) of the first pages of the PDF manuals under
# /usr/share/doc, and shot<i>.png, the RGBA PNGs installed with the
# documentation and the icon theme (screenshots, plots, icons) as they
# stand; each set repeated until it has `count` files.  Sets already there
# are kept.
#
#     bench/image_input.sh dir count
set -euo pipefail
DIR="$1"
WANT="$2"
mkdir -p "$DIR"

# the files of a set repeated until there are WANT
repeat() {
  local set="$1" have="$2" k
  if [ "$have" -eq 0 ]; then
    echo "no $set images found" >&2
    exit 1
  fi
  for ((k = have; k < WANT; k++)); do
    cp "$DIR/$set$((k % have)).png" "$DIR/$set$k.png"
  done
}

if [ ! -f "$DIR/page$((WANT - 1)).png" ]; then
  i=0
  for f in $(find /usr/share/doc -name '*.pdf' -size +20k 2>/dev/null | sort); do
    n=$(qpdf --show-npages "$f" 2>/dev/null) || continue
    for ((p = 1; p <= n && p <= 8 && i < WANT; p++)); do
      pdftoppm -png -f "$p" -l "$p" -scale-to-x 1000 -scale-to-y 800 -singlefile "$f" \
        "$DIR/page$i" 2>/dev/null && i=$((i + 1))
    done
    [ "$i" -lt "$WANT" ] || break
  done
  repeat page "$i"
fi

if [ ! -f "$DIR/shot$((WANT - 1)).png" ]; then
  i=0
  for f in $(find /usr/share/doc /usr/share/icons/Adwaita/512x512 -name '*.png' -size +40k \
               2>/dev/null | sort); do
    # colour type 6: RGBA
    [ "$(od -An -tu1 -j25 -N1 "$f" | tr -d ' ')" = 6 ] || continue
    cp "$f" "$DIR/shot$i.png"
    i=$((i + 1))
    [ "$i" -lt "$WANT" ] || break
  done
  repeat shot "$i"
fi
