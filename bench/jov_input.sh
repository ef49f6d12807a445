#!/bin/bash
# Writes a document of distinct pages made by other producers: the PDF
# manuals under /usr/share/doc, then the largest manual pages of section 1
# set by groff and converted by Ghostscript, one document each, until there
# are enough pages; qpdf joins the first of them.  A document already there
# with that many pages is kept.
#
#     bench/jov_input.sh output.pdf pages [work-dir]
set -euo pipefail
OUT="$1"
WANT="$2"
WORK="${3:-$(dirname "$OUT")/jov_input}"
if [ -f "$OUT" ] && [ "$(qpdf --show-npages "$OUT" 2>/dev/null || echo 0)" = "$WANT" ]; then
  exit 0
fi
mkdir -p "$WORK"
docs=()
have=0
for f in $(find /usr/share/doc -name '*.pdf' -size +20k 2>/dev/null | sort); do
  [ "$have" -ge "$WANT" ] && break
  n=$(qpdf --show-npages "$f" 2>/dev/null) || continue
  docs+=("$f")
  have=$((have + n))
done
for m in $(ls -S /usr/share/man/man1/ | grep '\.gz$'); do
  [ "$have" -ge "$WANT" ] && break
  pdf="$WORK/${m%.gz}.pdf"
  if [ ! -f "$pdf" ]; then
    zcat "/usr/share/man/man1/$m" | groff -man -Tps 2>/dev/null > "$WORK/page.ps" || continue
    ps2pdf "$WORK/page.ps" "$pdf" 2>/dev/null || { rm -f "$pdf"; continue; }
  fi
  n=$(qpdf --show-npages "$pdf" 2>/dev/null) || continue
  docs+=("$pdf")
  have=$((have + n))
done
if [ "$have" -lt "$WANT" ]; then
  echo "only $have distinct pages found" >&2
  exit 1
fi
qpdf --empty --pages "${docs[@]}" -- "$WORK/all.pdf"
qpdf --empty --pages "$WORK/all.pdf" "1-$WANT" -- "$OUT"
