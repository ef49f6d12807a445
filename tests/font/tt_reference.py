#!/usr/bin/env python3
"""Reference values of a font file read with fontTools, one item per line.

usage: tt_reference.py FONTFILE [MEMBER]
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder


def pick_name(name, nameid):
    chosen, final = None, False
    for r in name.names:
        if r.nameID != nameid or len(r.string) == 0 or final:
            continue
        if r.platformID == 3:
            chosen = r
            final = r.langID == 0x409
        elif r.platformID == 1 and r.langID == 0:
            chosen = r
    if chosen is None:
        return ""
    return chosen.toUnicode() if chosen.platformID == 3 else chosen.string.decode("latin-1")


PRIORITY = [
    lambda p, e, f: f == 12 and ((p == 3 and e == 10) or (p == 0 and e == 3)),
    lambda p, e, f: p == 3 and e == 1 and f == 4,
    lambda p, e, f: p == 3 and e == 0 and f == 4,
    lambda p, e, f: p == 3 and 2 <= e <= 5 and f == 2,
    lambda p, e, f: p == 0 and 1 <= e <= 4 and f == 4,
    lambda p, e, f: p == 1 and e == 0 and f == 6,
    lambda p, e, f: p == 1 and e == 0 and f == 0,
]


def main():
    member = int(sys.argv[2]) if len(sys.argv) > 2 else -1
    font = TTFont(sys.argv[1], fontNumber=member, lazy=False)
    order = font.getGlyphOrder()
    print("glyphs", len(order))
    print("upem", font["head"]["unitsPerEm"] if hasattr(font["head"], "__getitem__") else font["head"].unitsPerEm)
    for i, nid in ((1, "family"), (4, "full"), (6, "ps")):
        print("name", nid, pick_name(font["name"], i))
    os2 = font["OS/2"]
    for f in ("version", "xAvgCharWidth", "usWeightClass", "usWidthClass", "fsType",
              "sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent",
              "usWinDescent", "fsSelection", "usLastCharIndex"):
        print("os2", f, int(getattr(os2, f)))
    print("os2 achVendID", os2.achVendID)
    print("os2 ulCodePageRange1", getattr(os2, "ulCodePageRange1", 0))
    print("os2 ulCodePageRange2", getattr(os2, "ulCodePageRange2", 0))
    print("os2 sxHeight", getattr(os2, "sxHeight", -32768))
    print("os2 sCapHeight", getattr(os2, "sCapHeight", -32768))
    chosen = None
    for test in PRIORITY:
        for t in font["cmap"].tables:
            if test(t.platformID, t.platEncID, t.format):
                chosen = t
                break
        if chosen is not None:
            break
    print("cmap", chosen.platformID, chosen.platEncID, chosen.format)
    for uv, gn in sorted(chosen.cmap.items()):
        print("map", uv, font.getGlyphID(gn))
    hmtx = font["hmtx"]
    for g, n in enumerate(order):
        print("adv", g, hmtx[n][0])
    if "post" in font and font["post"].formatType == 2.0:
        std = set(standardGlyphOrder)
        for g, n in enumerate(order):
            if n not in std and "#" not in n:
                print("gname", g, n)
    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff[cff.fontNames[0]]
        print("cff fontname", cff.fontNames[0])
        raw = top.rawDict   # what the DICT gives; the rest reads as 0
        print("cff bbox", " ".join(str(int(v)) for v in raw.get("FontBBox", [0, 0, 0, 0])))
        print("cff fixed", int(raw.get("isFixedPitch", 0)))
        print("cff underline", int(raw.get("UnderlinePosition", 0)),
              int(raw.get("UnderlineThickness", 0)))
        print("cff gsubrs", len(cff.GlobalSubrs))
        print("cff glyphs", len(top.CharStrings))
        if hasattr(top, "ROS"):
            r = top.ROS
            print("cff ros", r[0], r[1], r[2])
            print("cff fdcount", len(top.FDArray))
            priv = top.FDArray[0].Private
        else:
            priv = top.Private
        if not hasattr(top, "ROS"):
            for g, n in enumerate(top.charset):
                print("cffname", g, n)
        praw = priv.rawDict
        print("cff widths", int(praw.get("defaultWidthX", 0)), int(praw.get("nominalWidthX", 0)))


main()
