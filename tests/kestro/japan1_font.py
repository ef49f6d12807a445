#!/usr/bin/python3
"""Writes a small CID-keyed OpenType font of the Adobe-Japan1 collection: the
glyphs of the given text taken from Noto Sans CJK JP, renamed to their
Japan1 CIDs (through the UniJIS-UCS2-H CMap of poppler-data).  Test fixture.

usage: japan1_font.py out.otf TEXT"""
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CMAP = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-H"


def japan1_cids():
    """Unicode value -> Japan1 CID."""
    cid, mode = {}, None
    for line in open(CMAP, encoding="latin-1"):
        w = line.split()
        if not w:
            continue
        if w[-1] in ("begincidchar", "begincidrange"):
            mode = w[-1]
        elif w[0] in ("endcidchar", "endcidrange"):
            mode = None
        elif mode == "begincidchar":
            cid[int(w[0].strip("<>"), 16)] = int(w[1])
        elif mode == "begincidrange":
            lo, hi, first = int(w[0].strip("<>"), 16), int(w[1].strip("<>"), 16), int(w[2])
            for u in range(lo, hi + 1):
                cid[u] = first + u - lo
    return cid


def main():
    out, text = sys.argv[1], sys.argv[2]
    font = TTCollection(NOTO).fonts[0]
    opts = subset.Options()
    opts.layout_features = []
    opts.name_IDs = ["*"]
    opts.notdef_outline = True
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)

    cids = japan1_cids()
    rename = {".notdef": ".notdef"}
    for u, g in font.getBestCmap().items():
        rename.setdefault(g, "cid%05d" % cids[u])
    order = font.getGlyphOrder()
    spare = 23000               # glyphs of no character: free CIDs
    for g in order:
        if g not in rename:
            rename[g] = "cid%05d" % spare
            spare += 1

    top = font["CFF "].cff.topDictIndex[0]
    top.ROS = ("Adobe", "Japan1", 6)
    font.setGlyphOrder([rename[g] for g in order])
    cs = top.CharStrings
    cs.charStrings = {rename[g]: v for g, v in cs.charStrings.items()}
    top.charset = [rename[g] for g in order]
    for tag in ("hmtx", "vmtx"):
        if tag in font:
            font[tag].metrics = {rename[g]: v for g, v in font[tag].metrics.items()}
    font["cmap"].tables = [t for t in font["cmap"].tables if t.format != 14]
    for t in font["cmap"].tables:
        t.cmap = {u: rename[g] for u, g in t.cmap.items()}
    for tag in ("GSUB", "GPOS", "VORG", "BASE"):
        if tag in font:
            del font[tag]
    font.save(out)


if __name__ == "__main__":
    main()
