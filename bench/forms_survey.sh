#!/bin/bash
# The survey of forms: how many forms made elsewhere come out right on the
# whole road (the forms plug-in converts every field through plughost and
# saves, the library fills every Text Block, the preview runs on the
# converted file; see forms_road.cpp), and why the others don't.
#
#     bench/forms_survey.sh BUILD-DIR WORK-DIR [form-or-folder ...]
#
# BUILD-DIR is a test build (it holds tests/forms_plugin/forms_road and the
# plug-ins).  Without forms named, the set is made once into WORK-DIR/forms:
# the forms of tests/data/forms, variants from each producer found here
# (written directly, ReportLab, pdf-lib through npm, pdfTeX with hyperref,
# LibreOffice Writer, PDFBox; pages turned by qpdf), and the forms with text
# fields that Debian's documentation packages install (/usr/share/doc, also
# gzipped, with the package of each in WORK-DIR/debian.txt).  One line per
# form goes to WORK-DIR/survey.tsv (status, text fields, Text Blocks filled,
# values checked, kinds of problems, set, file), each form's problems to
# WORK-DIR/out/NAME.log; the counts are printed at the end.  JOBS forms run
# at once (default 4).
set -uo pipefail
BUILD="$(realpath "$1")"
WORK="$(realpath -m "$2")"
shift 2
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(dirname "$HERE")"
ROAD="$BUILD/tests/forms_plugin/forms_road"
[ -x "$ROAD" ] || { echo "forms_survey.sh: no $ROAD (build the target forms_road)" >&2; exit 2; }
mkdir -p "$WORK/out"

make_forms() {
  local f="$WORK/forms" tmp="$WORK/tmp"
  rm -rf "$f" "$tmp"
  mkdir -p "$f"/{committed,written,reportlab,pdflib,pdftex,writer,pdfbox,debian} "$tmp"
  cp "$ROOT"/tests/data/forms/*.pdf "$f/committed/"
  python3 "$HERE/forms_survey_forms.py" written "$f/written"
  if /usr/bin/python3 -c 'import reportlab' 2>/dev/null; then
    /usr/bin/python3 "$HERE/forms_survey_forms.py" reportlab "$f/reportlab"
  fi
  if command -v node >/dev/null && npm install --silent --no-save --prefix "$tmp/npm" pdf-lib@1.17.1 >/dev/null 2>&1; then
    NODE_PATH="$tmp/npm/node_modules" node "$HERE/forms_survey_pdflib.js" "$f/pdflib"
  fi
  if command -v pdflatex >/dev/null; then
    local a s r
    for a in 0 1 2; do for s in 10pt 0pt; do for r in 0 90; do
      cat > "$tmp/tex-$a-$s-$r.tex" <<EOF
\\documentclass{article}
\\usepackage[utf8]{inputenc}
\\usepackage[pdfencoding=auto]{hyperref}
\\pagestyle{empty}
\\begin{document}
\\global\\pdfpageattr{/Rotate $r}
\\begin{Form}
\\TextField[name=nom, width=6cm, height=7mm, charsize=$s, align=$a]{Nom}\\par\\medskip
\\TextField[name={prénom}, width=6cm, height=7mm, charsize=$s, align=$a, backgroundcolor={1 1 .6}]{Prénom}\\par\\medskip
\\TextField[name=ville, width=5cm, height=8mm, charsize=$s, align=$a, backgroundcolor={.85 .85 .85}, color={0 0 .6}]{Ville}\\par\\medskip
\\TextField[name=motif, width=9cm, height=25mm, charsize=$s, align=$a, multiline=true]{Motif}
\\end{Form}
\\end{document}
EOF
      (cd "$tmp" && pdflatex -interaction=batchmode "tex-$a-$s-$r.tex" >/dev/null 2>&1) && cp "$tmp/tex-$a-$s-$r.pdf" "$f/pdftex/"
    done; done; done
  fi
  if command -v soffice >/dev/null; then
    local font align
    for font in "Arial" "Liberation Sans" "Liberation Serif" "Courier New" "DejaVu Sans"; do
      for align in start center end; do
        sed -e "s/style:font-name=\"[^\"]*\"/style:font-name=\"$font\"/g" -e "s/fo:text-align=\"[a-z]*\"/fo:text-align=\"$align\"/g" \
          "$ROOT/tests/data/forms/writer-controls.fodt" > "$tmp/writer-${font// /}-$align.fodt"
      done
    done
    soffice --headless --convert-to pdf --outdir "$f/writer" "$tmp"/writer-*.fodt >/dev/null 2>&1
  fi
  cp "$ROOT/tests/data/forms/pdfbox-fonts.pdf" "$f/pdfbox/pdfbox-0.pdf"
  local r
  for r in 90 180 270; do
    qpdf --rotate=+$r:1-z "$f/pdfbox/pdfbox-0.pdf" "$f/pdfbox/pdfbox-$r.pdf"
  done
  # Pages turned by qpdf (the fields not), one form in four by each quarter.
  local set n
  for set in reportlab pdflib writer; do
    n=0
    for x in "$f/$set"/*.pdf; do
      [ -f "$x" ] || continue
      r=$(( (n % 4) * 90 ))
      n=$((n + 1))
      [ "$r" -eq 0 ] && continue
      qpdf --rotate=+$r:1-z "$x" "${x%.pdf}-r$r.pdf" && rm "$x"
    done
  done
  # Debian's documentation: the PDF files with a text field.
  : > "$WORK/debian.txt"
  find /usr/share/doc -name '*.pdf.gz' -type f | while read -r z; do
    zcat "$z" > "$tmp/gz-$(echo "$z" | md5sum | cut -c1-12).pdf" 2>/dev/null && echo "$z $tmp/gz-$(echo "$z" | md5sum | cut -c1-12).pdf"
  done > "$tmp/unzipped.txt"
  { find /usr/share/doc /usr/share/texlive/texmf-dist/doc -name '*.pdf' -type f 2>/dev/null | sed 's/.*/& &/'
    cat "$tmp/unzipped.txt"; } | sort -u | while read -r origin file; do
    if [ "$(qpdf --json=2 --json-key=acroform "$file" 2>/dev/null | grep -c '"istext": true')" -gt 0 ]; then
      cp "$file" "$f/debian/$(basename "${origin%.gz}" .pdf)-$(echo "$origin" | md5sum | cut -c1-6).pdf"
      echo "$(dpkg -S "$origin" 2>/dev/null | cut -d: -f1)	$origin" >> "$WORK/debian.txt"
    fi
  done
  rm -rf "$tmp"
}

list="$WORK/files.txt"
if [ $# -eq 0 ]; then
  [ -d "$WORK/forms" ] || make_forms
  find "$WORK/forms" -name '*.pdf' -type f | sort > "$list"
else
  for a in "$@"; do
    if [ -d "$a" ]; then find "$(realpath "$a")" -name '*.pdf' -type f | sort; else realpath "$a"; fi
  done > "$list"
fi

one() {
  f="$1"
  set=$(basename "$(dirname "$f")")
  id="$set-$(basename "$f" .pdf)"
  said=$(timeout 600 "$ROOT/tests/support/with_display.sh" "$ROAD" "$f" "$WORK/out/$id" 2> "$WORK/out/$id.log")
  [ -n "$said" ] || said="unread	-	-	-	status $?"
  printf '%s\t%s\t%s\n' "$said" "$set" "$f"
}
export -f one
export ROAD ROOT WORK
export LSAN_OPTIONS="suppressions=$ROOT/tests/block_plugin/lsan_third_party.supp:print_suppressions=0"
xargs -d '\n' -P "${JOBS:-4}" -I{} bash -c 'one "$1"' _ {} < "$list" > "$WORK/survey.tsv"

total=$(grep -vc '^unread' "$WORK/survey.tsv")
right=$(grep -c '^right' "$WORK/survey.tsv")
echo "forms: $(wc -l < "$WORK/survey.tsv"), read: $total"
echo "every value right: $right ($(awk -v a="$right" -v b="$total" 'BEGIN { printf "%.1f", b ? 100 * a / b : 0 }') %)"
echo "by set (right / read):"
awk -F'\t' '$1 != "unread" { n[$6]++; if ($1 == "right") r[$6]++ }
  END { for (s in n) printf "  %-10s %d / %d\n", s, r[s], n[s] }' "$WORK/survey.tsv" | sort
echo "forms with each kind of problem:"
awk -F'\t' '$1 == "wrong" { k = split($5, kinds, ","); for (i = 1; i <= k; i++) { sub(/:.*/, "", kinds[i]); n[kinds[i]]++ } }
  END { for (s in n) printf "  %4d  %s\n", n[s], s }' "$WORK/survey.tsv" | sort -n -r
