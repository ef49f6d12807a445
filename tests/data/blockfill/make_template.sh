#!/usr/bin/env bash
# Remakes template.pdf and properties.pdf: the bare template written by the
# library (kestro_demo --base), then the Blocks drawn on it with the block
# plug-in through plughost (make.plughost, props.plughost).  Run from a configured build tree:
#   tests/data/blockfill/make_template.sh build/test
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: make_template.sh BUILDDIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/kestro_demo" --base "$work/base.pdf"
for script in make props; do
    cp "$here/$script.plughost" "$work/"
    (cd "$work" && xvfb-run -a "$build/platform/plughost" --plugins "$build/plugins" \
        "$script.plughost" >/dev/null)
done
cp "$work/base.pdf" "$work/template.pdf" "$work/properties.pdf" "$here/"
