#!/usr/bin/env bash
# Set-up, build, test and demo for the whole project.
#   ./run.sh          set up and build
#   ./run.sh test     build with AddressSanitizer/UBSan, run the thread test under
#                     ThreadSanitizer, then every test
#   ./run.sh demo     build a release build and run the demo
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
cd "$ROOT"
MODE="${1:-build}"

PACKAGES=(
  # build tools
  cmake ninja-build g++ pkg-config ccache lld libgtest-dev libgmock-dev clang libclang-rt-14-dev
  # dependencies
  zlib1g-dev libdeflate-dev libpng-dev libtiff-dev libjpeg62-turbo-dev libexpat1-dev libicu-dev
  libharfbuzz-dev libfontconfig-dev libwxgtk3.2-dev libqpdf-dev libcairo2-dev
  # checkers and test helpers
  qpdf poppler-utils mupdf-tools ghostscript openssl xvfb xauth locales
  python3-fonttools python3-pikepdf libpdfbox2-java libactivation-java libjaxb-api-java icc-profiles-free libhpdf-dev libtasn1-doc libtiff-tools
  python3-reportlab python3-cairo poppler-data imagemagick libjpeg-turbo-progs optipng
  libimage-exiftool-perl libxml2-utils libharfbuzz-bin libopenjp2-tools jbig2dec ruby ruby-prawn
  groff-base t1utils
)
# the fonts that the tests may rely on (and the only ones they see)
while read -r p; do
  case "$p" in ''|'#'*) ;; *) PACKAGES+=("$p") ;; esac
done < tests/support/font_packages

install_missing() {
  # One query for all packages; a package dpkg does not know is simply absent from its answer.
  local missing=() p
  local -A have=()
  while read -r p; do have[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
    | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }')
  for p in "${PACKAGES[@]}"; do
    [ -n "${have[$p]:-}" ] || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "run.sh: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

ensure_locales() {
  local want=() l
  for l in de_DE ja_JP; do
    locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$" || want+=("$l")
  done
  ((${#want[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for l in "${want[@]}"; do
    $sudo sed -i "s/^# *\(${l}\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l}\.UTF-8 UTF-8" /etc/locale.gen || echo "${l}.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen >/dev/null
}

configure_build() {
  local dir="$1"; shift
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_NOHASHDIR=1
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir"
}

install_missing
ensure_locales

case "$MODE" in
  build)
    configure_build build/release -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF
    ;;
  test)
    configure_build build/test -DCMAKE_BUILD_TYPE=Debug -DKESTRO_SANITIZE=ON
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    # library objects in parallel threads: only the library and the thread
    # test are built with ThreadSanitizer (first, so that ctest's summary
    # closes the output)
    if [ ! -f build/tsan/build.ninja ]; then
        cmake -S "$ROOT" -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_TSAN=ON
    fi
    cmake --build build/tsan --target kestro_test_threads
    ./build/tsan/tests/kestro_test_threads
    # more tests than cores: the plug-in tests wait on their X servers for
    # a third of their time
    ctest --test-dir build/test --output-on-failure -j "$(( $(nproc) * 3 / 2 + 1 ))"
    ;;
  demo)
    configure_build build/release -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF
    mkdir -p build/demo-output
    ./build/release/tools/kestro_demo build/demo-output tests/data/blockfill
    # The plug-in's side: plughost opens the template and runs Generate Preview.
    preview_dir="$ROOT/build/demo-output/preview"
    rm -rf "$preview_dir" && mkdir -p "$preview_dir"
    cp tests/data/blockfill/{template.pdf,logo.png,stamp.pdf,preview.plughost} "$preview_dir/"
    (cd "$preview_dir" && xvfb-run -a "$ROOT/build/release/platform/plughost" \
        --plugins "$ROOT/build/release/plugins" preview.plughost >events.jsonl)
    preview="$(grep -o '"path":"[^"]*QFS preview [^"]*","pages":[0-9]*,"front":true,"change":"open"' \
        "$preview_dir/events.jsonl" | sed 's/^"path":"\([^"]*\)".*/\1/')"
    if [ -z "$preview" ] || [ ! -f "$preview" ]; then
        echo "run.sh: the block plug-in made no preview (events in $preview_dir/events.jsonl)" >&2
        exit 1
    fi
    echo "Block preview: $preview"
    grep '"event":"alert","line":[0-9]*,"icon":"note"' "$preview_dir/events.jsonl" \
        | sed 's/.*"text":"\([^"]*\)".*/\1/; s/\\r\\n/\n  /g; s/^/  /'
    ;;
  *)
    echo "usage: ./run.sh [test|demo]" >&2
    exit 2
    ;;
esac
