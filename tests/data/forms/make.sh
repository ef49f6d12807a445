#!/bin/bash
# Forms made once with their producers, which CI does not install; the PDF
# files are committed beside their sources.  Remakes them all:
#   reportlab-colours.pdf  ReportLab's AcroForm (python3-reportlab)
#   writer-controls.pdf    LibreOffice Writer (libreoffice-writer-nogui)
#   pdftex-hyperref.pdf    pdflatex with hyperref's Form (texlive-latex-recommended,
#                          texlive-fonts-recommended)
#   pdflib-form.pdf        pdf-lib 1.17.1 from npm, run by node
#   pdfbox-fonts.pdf       PDFBox (libpdfbox2-java) with the JDK (default-jdk-headless)
#   turned-pages.pdf       written by turned-pages.py, rewritten by qpdf
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 reportlab-colours.py reportlab-colours.pdf
soffice --headless --convert-to pdf --outdir "$work" writer-controls.fodt >/dev/null 2>&1
cp "$work/writer-controls.pdf" .
pdflatex -interaction=batchmode -output-directory="$work" pdftex-hyperref.tex >/dev/null
cp "$work/pdftex-hyperref.pdf" .
npm install --silent --no-save --prefix "$work/npm" pdf-lib@1.17.1 >/dev/null
NODE_PATH="$work/npm/node_modules" node pdflib-form.js pdflib-form.pdf
java_cp=/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:/usr/share/java/commons-logging.jar
javac -encoding UTF-8 -d "$work" -cp "$java_cp" PdfboxFonts.java
java -cp "$java_cp:$work" PdfboxFonts pdfbox-fonts.pdf 2>/dev/null
/usr/bin/python3 turned-pages.py "$work/turned.pdf"
qpdf "$work/turned.pdf" turned-pages.pdf
