#!/bin/bash
# Places every page of many third-party documents and tells how many are
# placed with a clean output: of the documents that qpdf, poppler and MuPDF
# all open, those whose every page jov_place placed and whose output
# "qpdf --check" passes without a warning.
#
#     bench/jov_survey.sh jov_place work-dir [file-or-folder ...]
#
# Folders are searched for *.pdf and *.pdf.gz (unpacked into work-dir);
# without any, /usr/share/doc and tests/data/producers.  One line per
# document goes to work-dir/survey.tsv (status, pages, what failed, file);
# the counts are printed at the end.
set -uo pipefail
PLACE="$(realpath "$1")"
WORK="$2"
shift 2
[ $# -gt 0 ] || set -- /usr/share/doc "$(dirname "$0")/../tests/data/producers"
mkdir -p "$WORK/in" "$WORK/out"
list="$WORK/files.txt"
: > "$list"
for a in "$@"; do
  if [ -d "$a" ]; then
    find "$a" -name '*.pdf' -type f | sort >> "$list"
    find "$a" -name '*.pdf.gz' -type f | sort | while read -r z; do
      u="$WORK/in/$(echo "$z" | md5sum | cut -c1-12).pdf"
      [ -f "$u" ] || zcat "$z" > "$u" 2>/dev/null
      echo "$u"
    done >> "$list"
  else
    echo "$a" >> "$list"
  fi
done

one() {
  f="$1"
  id=$(echo "$f" | md5sum | cut -c1-12)
  out="$WORK/out/$id.pdf"
  if ! qpdf --show-npages "$f" >/dev/null 2>&1 || ! pdfinfo "$f" >/dev/null 2>&1 ||
     ! timeout 300 mutool pages "$f" 1 >/dev/null 2>&1; then
    printf 'unread\t-\t-\t%s\n' "$f"
    return
  fi
  said=$(timeout 600 "$PLACE" "$f" "$out" 2>&1)
  rc=$?
  pages=$(printf '%s\n' "$said" | sed -n 's/^placed \([0-9]*\) of \([0-9]*\)$/\1\/\2/p')
  why=$(printf '%s\n' "$said" | grep -v '^placed ' |
        sed -E "s/^page [0-9]+: //; s/ in (PDF )?file '[^']*'//; s/ '[^']*'//; s/ at offset 0x[0-9A-F]+//" |
        sort | uniq -c | sed 's/^ *//' | tr '\n' ';' | cut -c1-300)
  if [ $rc -ne 0 ]; then
    printf 'failed\t%s\t%s\t%s\n' "${pages:--}" "${why:-status $rc}" "$f"
  else
    chk=$(qpdf --check "$out" 2>&1)
    st=$?
    if [ $st -eq 0 ] && ! printf '%s' "$chk" | grep -q WARNING; then
      printf 'clean\t%s\t-\t%s\n' "$pages" "$f"
    else
      w=$(printf '%s\n' "$chk" | grep -m1 -E 'WARNING|ERROR|error' | sed 's/^[^:]*: //' | cut -c1-200)
      printf 'unclean\t%s\t%s\t%s\n' "$pages" "$w" "$f"
    fi
  fi
  rm -f "$out"
}
export -f one
export PLACE WORK
xargs -d '\n' -P "${JOBS:-$(nproc)}" -I{} bash -c 'one "$1"' _ {} < "$list" > "$WORK/survey.tsv"
read_by_all=$(grep -vc '^unread' "$WORK/survey.tsv")
clean=$(grep -c '^clean' "$WORK/survey.tsv")
echo "documents: $(wc -l < "$WORK/survey.tsv"), read by qpdf, poppler and MuPDF: $read_by_all"
echo "placed with a clean output: $clean ($(awk -v a="$clean" -v b="$read_by_all" 'BEGIN { printf "%.1f", b ? 100 * a / b : 0 }') %)"
for s in failed unclean; do
  echo "$s: $(grep -c "^$s" "$WORK/survey.tsv")"
done
