#!/bin/bash
# The wrapping job: a plain English text of about 670 KB (the vim
# documentation's version7.txt made ASCII, tabs as spaces), Times-Roman
# 10 pt on 12 pt leading, set line by line into one box per page, at box
# widths 400 and 200.  Kestro's Textflow, ReportLab's platypus and Prawn
# run the same job in this script; it prints each one's time and page
# count and Kestro's ratios.
#
#     bench/textflow_bench.sh [build-dir] [work-dir]
#
# build-dir holds bench/textflow_bench of a Release build (default
# build/release).
set -euo pipefail
BUILD="${1:-build/release}"
WORK="${2:-$(mktemp -d)}"
SRC=/usr/share/vim/vim90/doc/version7.txt
TEXT="$WORK/text.txt"
mkdir -p "$WORK"
python3 - "$SRC" "$TEXT" <<'EOF'
import sys, unicodedata
raw = open(sys.argv[1], encoding="utf-8", errors="replace").read()
ascii = unicodedata.normalize("NFKD", raw).encode("ascii", "ignore").decode()
open(sys.argv[2], "w").write(ascii.expandtabs(8))
EOF
echo "text: $(wc -c < "$TEXT") bytes"

reportlab() {
  /usr/bin/python3 - "$TEXT" "$1" "$WORK/reportlab-$1.pdf" <<'EOF'
import sys, time
from xml.sax.saxutils import escape
from reportlab.platypus import SimpleDocTemplate, Paragraph, Spacer
from reportlab.lib.styles import ParagraphStyle
text, width, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
lines = open(text).read().split("\n")
t0 = time.perf_counter()
style = ParagraphStyle("body", fontName="Times-Roman", fontSize=10, leading=12)
story = [Paragraph(escape(l), style) if l.strip() else Spacer(1, 12) for l in lines]
pages = []
doc = SimpleDocTemplate(out, pagesize=(width + 72, 792), leftMargin=36, rightMargin=36,
                        topMargin=36, bottomMargin=36)
doc.build(story, onFirstPage=lambda c, d: pages.append(1), onLaterPages=lambda c, d: pages.append(1))
print("reportlab %g %.3f %d" % (width, time.perf_counter() - t0, len(pages)))
EOF
}

prawn() {
  ruby - "$TEXT" "$1" "$WORK/prawn-$1.pdf" <<'EOF'
require "prawn"
text, width, out = ARGV[0], ARGV[1].to_f, ARGV[2]
content = File.read(text)
t0 = Process.clock_gettime(Process::CLOCK_MONOTONIC)
pages = 0
Prawn::Document.generate(out, page_size: [width + 72, 792], margin: 36) do |pdf|
  pdf.font "Times-Roman"
  pdf.font_size 10
  pdf.default_leading 12 - pdf.font.height
  pdf.text content
  pages = pdf.page_count
end
printf("prawn %g %.3f %d\n", width, Process.clock_gettime(Process::CLOCK_MONOTONIC) - t0, pages)
EOF
}

for w in 400 200; do
  k=$("$BUILD/bench/textflow_bench" "$TEXT" "$w" "$WORK/kestro-$w.pdf")
  r=$(reportlab "$w")
  if command -v ruby >/dev/null && ruby -e 'require "prawn"' 2>/dev/null; then
    pr=$(prawn "$w" 2>/dev/null)
  else
    pr="prawn $w - -"
  fi
  echo "$k"; echo "$r"; echo "$pr"
  kt=$(echo "$k" | cut -d' ' -f3)
  rt=$(echo "$r" | cut -d' ' -f3)
  pt=$(echo "$pr" | cut -d' ' -f3)
  python3 -c "
import sys
k, r, p = sys.argv[1:4]
k = float(k)
print('width %s: ReportLab/Kestro %.1fx' % (sys.argv[4], float(r) / k), end='')
print(', Prawn/Kestro %.1fx' % (float(p) / k) if p != '-' else ', Prawn not run')
" "$kt" "$rt" "$pt" "$w"
done
