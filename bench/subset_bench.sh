#!/bin/sh
# The embedded font program of the same text with Kestro and cairo: runs
# text_bench for both (1,000 pages of DejaVu Sans text by default) and
# prints each file's font programs with their stored and decoded sizes and
# tables (embedded_fonts.py), then Kestro's stored size against cairo's.
#
#     bench/subset_bench.sh [build-dir] [pages] [font file]
set -e
build=${1:-build/release}
pages=${2:-1000}
font=${3:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench/text_bench" "$pages" 50 "$out" kestro,cairo "$font" >/dev/null
/usr/bin/python3 "$here/embedded_fonts.py" "$out/text_bench_kestro.pdf" \
    "$out/text_bench_cairo.pdf" | tee "$out/sizes"
k=$(sed -n 's/^text_bench_kestro.pdf total stored=\([0-9]*\).*/\1/p' "$out/sizes")
c=$(sed -n 's/^text_bench_cairo.pdf total stored=\([0-9]*\).*/\1/p' "$out/sizes")
echo "embedded font program: Kestro $k bytes, cairo $c bytes, Kestro / cairo" \
    "$(awk "BEGIN { printf \"%.2f\", $k / $c }")"
