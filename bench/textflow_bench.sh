#!/bin/bash
# The wrapping job: a plain English text of about 670 KB (the vim
# documentation's version7.txt made ASCII, tabs as spaces), Times-Roman
# 10 pt on 12 pt leading, set line by line into one box per page, at box
# widths 400 and 200.  Kestro's Textflow, ReportLab's platypus and Prawn
# run the same job in this script, in turn within each round; each one
# measures its own job (not the interpreter's start) in CPU time (user and
# system) and wall time.  Printed are every run, then per width the middle
# round's figures and Kestro's ratios of the CPU times.
#
#     bench/textflow_bench.sh [build-dir] [work-dir] [rounds] [prawn-rounds]
#
# build-dir holds bench/textflow_bench of a Release build (default
# build/release); rounds defaults to 5.  Prawn takes some hundred times
# Kestro's time, so it runs in the first prawn-rounds rounds only (default
# 1; 0 leaves it out).
set -euo pipefail
BUILD="${1:-build/release}"
WORK="${2:-$(mktemp -d)}"
ROUNDS="${3:-5}"
PRAWN_ROUNDS="${4:-1}"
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
c0 = time.process_time()
style = ParagraphStyle("body", fontName="Times-Roman", fontSize=10, leading=12)
story = [Paragraph(escape(l), style) if l.strip() else Spacer(1, 12) for l in lines]
pages = []
doc = SimpleDocTemplate(out, pagesize=(width + 72, 792), leftMargin=36, rightMargin=36,
                        topMargin=36, bottomMargin=36)
doc.build(story, onFirstPage=lambda c, d: pages.append(1), onLaterPages=lambda c, d: pages.append(1))
print("reportlab %g %.3f %.3f %d" % (width, time.process_time() - c0, time.perf_counter() - t0,
                                    len(pages)))
EOF
}

prawn() {
  ruby - "$TEXT" "$1" "$WORK/prawn-$1.pdf" <<'EOF'
require "prawn"
text, width, out = ARGV[0], ARGV[1].to_f, ARGV[2]
content = File.read(text)
t0 = Process.clock_gettime(Process::CLOCK_MONOTONIC)
c0 = Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID)
pages = 0
Prawn::Document.generate(out, page_size: [width + 72, 792], margin: 36) do |pdf|
  pdf.font "Times-Roman"
  pdf.font_size 10
  pdf.default_leading 12 - pdf.font.height
  pdf.text content
  pages = pdf.page_count
end
printf("prawn %g %.3f %.3f %d\n", width, Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID) - c0,
       Process.clock_gettime(Process::CLOCK_MONOTONIC) - t0, pages)
EOF
}

have_prawn=0
if command -v ruby >/dev/null && ruby -e 'require "prawn"' 2>/dev/null; then
  have_prawn=1
fi
RUNS="$WORK/runs.txt"
: > "$RUNS"
echo "rounds: $ROUNDS (Prawn $PRAWN_ROUNDS); load average $(cut -d' ' -f1 /proc/loadavg)"
for ((round = 1; round <= ROUNDS; round++)); do
  for w in 400 200; do
    "$BUILD/bench/textflow_bench" "$TEXT" "$w" "$WORK/kestro-$w.pdf" | tee -a "$RUNS"
    reportlab "$w" | tee -a "$RUNS"
    if [ "$have_prawn" = 1 ] && [ "$round" -le "$PRAWN_ROUNDS" ]; then
      prawn "$w" 2>/dev/null | tee -a "$RUNS"
    fi
  done
done
echo "load average at the end $(cut -d' ' -f1 /proc/loadavg)"
python3 - "$RUNS" <<'EOF'
import sys, statistics
runs = {}
for line in open(sys.argv[1]):
    name, width, cpu, wall, pages = line.split()
    runs.setdefault((width, name), []).append((float(cpu), float(wall), pages))
for width in ("400", "200"):
    mid = {}
    for name in ("kestro", "reportlab", "prawn"):
        r = runs.get((width, name))
        if not r:
            continue
        cpu = statistics.median(x[0] for x in r)
        wall = statistics.median(x[1] for x in r)
        mid[name] = cpu
        print("width %s %-9s cpu %7.3f s  wall %7.3f s  pages %s  (%d runs)"
              % (width, name, cpu, wall, r[0][2], len(r)))
    for peer in ("reportlab", "prawn"):
        if "kestro" in mid and peer in mid:
            print("width %s Kestro/%s cpu %.3f (%.1fx faster)"
                  % (width, peer, mid["kestro"] / mid[peer], mid[peer] / mid["kestro"]))
EOF
