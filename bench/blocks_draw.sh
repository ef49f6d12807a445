#!/bin/bash
# Drawing many Blocks on one page with the block tool, through plughost:
# times a script of N drags on one empty page for each N given (default
# 400 and 1600) and prints each time and its ratio to the first.
#
#     bench/blocks_draw.sh [build-dir] [N...]
#
# build-dir is a Release build (default build/release) holding plughost and
# the plug-in folder. The work per drag is the same for every N, so a ratio
# near N/N0 means the cost grows with the work and not faster.
set -euo pipefail
build=${1:-build/release}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(400 1600)
plughost="$build/platform/plughost"
plugins="$build/plugins"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" "${counts[@]}" <<'EOF'
import sys
dir, counts = sys.argv[1], [int(n) for n in sys.argv[2:]]
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
out = b"%PDF-1.7\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{i + 1} 0 obj\n{o}\nendobj\n".encode()
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
for o in offsets:
    out += f"{o:010d} 00000 n \n".encode()
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(f"{dir}/empty.pdf", "wb").write(out)
for n in counts:
    with open(f"{dir}/draw{n}.txt", "w") as f:
        f.write(f"open {dir}/empty.pdf\ntool Calvetta\n")
        for i in range(n):
            # 8-point Blocks on a 14-point grid, 40 to a row
            x, y = 10 + (i % 40) * 14, 10 + (i // 40) * 14
            f.write(f"drag {x} {y} {x + 8} {y + 8}\n")
        f.write(f"save {dir}/out{n}.pdf\n")
EOF

first=""
for n in "${counts[@]}"; do
  start=$(date +%s.%N)
  xvfb-run -a "$plughost" --plugins "$plugins" "$dir/draw$n.txt" >"$dir/events$n.txt" 2>"$dir/err$n.txt"
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc)
  blocks=$(qpdf --json=2 --json-key=qpdf "$dir/out$n.pdf" | grep -c '"/Type": "/Block"' || true)
  [ -n "$first" ] || first=$t
  printf '%5d Blocks: %7.2f s (%d saved), ratio to the first: %.2f\n' "$n" "$t" "$blocks" "$(echo "$t / $first" | bc -l)"
done
