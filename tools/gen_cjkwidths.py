#!/usr/bin/python3
"""Generates the width pieces of the preinstalled CJK fonts.

    gen_cjkwidths.py OUTFILE   writes OUTFILE (libs/font/ft_cidwidths_data.cpp)

For each character collection (Japan1, GB1, CNS1, Korea1) and each of the
two designs (sans serif and serif), the widths of the CIDs that are neither
full-width (1000, the default) nor in the collection's half-width range
(500): the CIDs of the collection's proportional Latin range whose Unicode
value is a Latin letter, digit or sign (U+0020-U+024F) take the advance
width of the
glyph of that value in Noto Sans CJK or Noto Serif CJK of the collection's
region (package fonts-noto-cjk, 1000 units per em), read with fontTools
(package python3-fonttools).  The CID -> Unicode values come from the
collections' UCS2 CMaps in package poppler-data.  See gen_cjkwidths.NOTICE.

The output depends only on the inputs: running the generator again gives
the committed file byte for byte.
"""
import sys

from fontTools.ttLib import TTCollection

CMAPS = "/usr/share/poppler/cMap/Adobe-%s/Adobe-%s-UCS2"
NOTO = "/usr/share/fonts/opentype/noto/Noto%sCJK-Regular.ttc"

# collection, region of the Noto family, proportional CID range, half-width
# CID range
COLLECTIONS = [
    ("Japan1", "JP", (1, 230), (231, 632)),
    ("GB1", "SC", (1, 95), (814, 939)),
    ("CNS1", "TC", (1, 98), (13648, 13742)),
    ("Korea1", "KR", (1, 100), (8094, 8190)),
]
PIECES = 4


def cid_unicodes(collection):
    """CID -> first Unicode value, from the collection's UCS2 CMap."""
    out = {}
    mode = None
    with open(CMAPS % (collection, collection), encoding="latin-1") as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[-1] in ("beginbfchar", "beginbfrange"):
                mode = w[-1]
                continue
            if w[0] in ("endbfchar", "endbfrange"):
                mode = None
                continue
            if mode == "beginbfchar" and len(w) >= 2:
                out[int(w[0].strip("<>"), 16)] = int(w[1].strip("<>")[:4], 16)
            elif mode == "beginbfrange" and len(w) >= 3 and w[2].startswith("<"):
                lo, hi = int(w[0].strip("<>"), 16), int(w[1].strip("<>"), 16)
                uv = int(w[2].strip("<>")[:4], 16)
                for cid in range(lo, hi + 1):
                    out[cid] = uv + cid - lo
    return out


def member(design, region):
    coll = TTCollection(NOTO % design)
    for font in coll.fonts:
        if font["name"].getDebugName(1) == "Noto %s CJK %s" % (design, region):
            return font
    raise SystemExit("no Noto %s CJK %s" % (design, region))


def widths(collection, region, prop, half, design):
    font = member(design, region)
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    scale = 1000.0 / font["head"].unitsPerEm
    out = {}
    for cid, uv in sorted(cid_unicodes(collection).items()):
        if half[0] <= cid <= half[1]:
            out[cid] = 500
        elif prop[0] <= cid <= prop[1] and 0x20 <= uv <= 0x24F and uv in cmap:
            w = int(round(hmtx[cmap[uv]][0] * scale))
            if w != 1000:
                out[cid] = w
    return out


def tokens(ws):
    """/W syntax: runs of 7 or more equal widths as "first last w", other
    consecutive CIDs as "first[w ...]"."""
    cids = sorted(ws)
    out = []
    i = 0
    while i < len(cids):
        j = i
        while j + 1 < len(cids) and cids[j + 1] == cids[j] + 1:
            j += 1
        # the consecutive CIDs cids[i..j]: split into equal runs and lists
        k = i
        lst = []
        while k <= j:
            r = k
            while r + 1 <= j and ws[cids[r + 1]] == ws[cids[k]]:
                r += 1
            if r - k + 1 >= 7:
                if lst:
                    out.append("%d[%s]" % (cids[lst[0]], " ".join(str(ws[cids[x]]) for x in lst)))
                    lst = []
                out.append("%d %d %d" % (cids[k], cids[r], ws[cids[k]]))
            else:
                lst.extend(range(k, r + 1))
            k = r + 1
        if lst:
            out.append("%d[%s]" % (cids[lst[0]], " ".join(str(ws[cids[x]]) for x in lst)))
        i = j + 1
    return out


def pieces(toks):
    """Four pieces of about equal length, lines of at most 100 characters."""
    total = sum(len(t) + 1 for t in toks)
    per = total // PIECES + 1
    out, cur, size = [], [], 0
    for t in toks:
        if size >= per and len(out) < PIECES - 1:
            out.append(cur)
            cur, size = [], 0
        cur.append(t)
        size += len(t) + 1
    out.append(cur)
    while len(out) < PIECES:
        out.append([])
    text = []
    for p in out:
        lines, line = [], ""
        for t in p:
            # a list may be broken at its blanks
            for word in t.split(" "):
                if line and len(line) + 1 + len(word) > 100:
                    lines.append(line)
                    line = word
                else:
                    line = word if not line else line + " " + word
        if line:
            lines.append(line)
        text.append("\n".join(lines))
    return text


def c_string(s):
    if not s:
        return '        ""'
    lines = s.split("\n")
    return "\n".join('        "%s%s"' % (l, "\\n" if n + 1 < len(lines) else "")
                     for n, l in enumerate(lines))


def main():
    out = [
        "/* Generated by tools/gen_cjkwidths.py from the Noto CJK fonts of Debian's",
        " * fonts-noto-cjk and the UCS2 CMaps of poppler-data (see",
        " * tools/gen_cjkwidths.NOTICE); do not edit.  Width pieces of the",
        " * preinstalled CJK fonts in /W syntax: the proportional Latin CIDs and the",
        " * half-width range of each collection, in a sans-serif and a serif",
        " * design; every other CID has width 1000. */",
        '#include "ft_corefont.h"',
        "",
    ]
    for collection, region, prop, half in COLLECTIONS:
        for design in ("Sans", "Serif"):
            ps = pieces(tokens(widths(collection, region, prop, half, design)))
            out.append("const char *const fnt_cidwidths_%s_%s[FNT_CID_WIDTH_PIECES] = {"
                       % (collection.lower(), design.lower()))
            for p in ps:
                out.append(c_string(p) + ",")
            out.append("};")
            out.append("")
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
