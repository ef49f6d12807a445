#!/bin/bash
# Made once with their producers, which CI does not install; the PDF files
# are committed beside their sources.  Remakes them all:
#   xetex-letter.pdf   xelatex (XeTeX, xdvipdfmx; Debian texlive-xetex)
#   pdftex-letter.pdf  pdflatex (pdfTeX; texlive-latex-base)
#   groff-memo.pdf     groff -Tpdf (gropdf; groff)
#   ps2pdf-card.pdf    ps2pdf (Ghostscript; ghostscript)
#   gs-pdfa1b.pdf      Ghostscript's pdfwrite as PDF/A-1b, its output intent from
#                      gs-pdfa1b-intent.ps (ghostscript; the time zone set, since
#                      pdfwrite writes UTC dates in a form PDF/A readers refuse)
#   cairo-chart.pdf    cairo's PDF surface (python3-cairo)
#   writer-sheet.pdf   LibreOffice Writer (libreoffice-writer-nogui)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in xetex-letter:xelatex pdftex-letter:pdflatex; do
  name=${t%%:*}
  "${t#*:}" -interaction=batchmode -output-directory="$work" "$name.tex" >/dev/null
  cp "$work/$name.pdf" .
done
groff -ms -t -Tpdf groff-memo.ms > groff-memo.pdf
ps2pdf ps2pdf-card.ps ps2pdf-card.pdf
TZ=Europe/Berlin gs -dPDFA=1 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB -dNOPAUSE -dBATCH \
  -sDEVICE=pdfwrite --permit-file-read=/usr/share/color/icc/ghostscript/ -o gs-pdfa1b.pdf \
  gs-pdfa1b-intent.ps gs-pdfa1b.ps >/dev/null
/usr/bin/python3 cairo-chart.py cairo-chart.pdf
soffice --headless --convert-to pdf --outdir "$work" writer-sheet.fodt >/dev/null
cp "$work/writer-sheet.pdf" .
