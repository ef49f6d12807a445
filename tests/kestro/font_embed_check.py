#!/usr/bin/python3
"""Judges the font programs embedded in a PDF with fontTools.

usage: font_embed_check.py file.pdf workdir

For every font descriptor with a FontFile2 or FontFile3 stream one line
"font <BaseFont> <kind> glyphs=<n> outlines=<m> tables=<t,...>" (TrueType:
with "loca=short|long hmetrics=<numberOfHMetrics> cmapcodes=<codes of the
first cmap subtable, or ->") is printed;
every problem is a line starting with "FAIL".  Checked: TrueType programs
load with all checksums verified, every table decompiles and compiles
again, a subset keeps only the tables a subset may keep and every glyph
decodes; CFF programs parse with charset and FDSelect covering
every glyph and every charstring decodes; the /W array of a CID TrueType
font equals the advance widths of its hmtx table for every glyph with an
outline.
"""
import io
import json
import os
import subprocess
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont

KEEP = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "post", "prep"}


def main():
    pdf, work = sys.argv[1], sys.argv[2]
    js = os.path.join(work, "objects.json")
    subprocess.run(["qpdf", "--json=2", "--json-stream-data=file",
                    "--json-stream-prefix=" + os.path.join(work, "s"),
                    "--decode-level=generalized", pdf, js], check=True)
    objs = json.load(open(js))["qpdf"][1]

    def obj(ref):
        return objs.get("obj:" + ref, {})

    def value(v):
        if isinstance(v, str) and v.endswith(" R"):
            o = obj(v)
            return o.get("value", o.get("stream", {}).get("dict"))
        return v

    def streamfile(ref):
        return obj(ref).get("stream", {}).get("datafile")

    # descriptors by object, with the font dictionary that names them
    users = {}
    for key, o in objs.items():
        d = o.get("value")
        if not isinstance(d, dict) or d.get("/Type") != "/Font":
            continue
        if "/FontDescriptor" in d:
            users[d["/FontDescriptor"]] = d

    fails = 0
    for ref, d in users.items():
        desc = value(ref)
        ff = desc.get("/FontFile2") or desc.get("/FontFile3")
        if ff is None:
            continue
        data = streamfile(ff)
        name = d.get("/BaseFont", "?")
        try:
            if "/FontFile2" in desc:
                fails += check_truetype(name, data, d, value)
            else:
                fails += check_cff(name, data)
        except Exception as e:  # a program fontTools can't read
            print("FAIL %s: %s" % (name, e))
            fails += 1
    return 1 if fails else 0


def check_truetype(name, path, fontdict, value):
    f = TTFont(path, checkChecksums=2)
    tables = sorted(t for t in f.keys() if t != "GlyphOrder")
    for t in tables:        # every table decompiles
        f[t].compile(f)
    fails = 0
    extra = [t for t in tables if t not in KEEP]
    glyf = f["glyf"]
    order = f.getGlyphOrder()
    outlines = 0
    for g in order:
        gl = glyf[g]
        if gl.numberOfContours != 0:
            outlines += 1
        gl.getCoordinates(glyf)
    cmap = f["cmap"].tables[0].cmap if "cmap" in f else None
    print("font %s TrueType glyphs=%d outlines=%d tables=%s loca=%s hmetrics=%d cmapcodes=%s" %
          (name, len(order), outlines, ",".join(t.strip() for t in tables),
           "long" if f["head"].indexToLocFormat else "short", f["hhea"].numberOfHMetrics,
           len(cmap) if cmap is not None else "-"))
    if extra and name.find("+") == 6:
        print("FAIL %s: subset keeps %s" % (name, extra))
        fails += 1
    # /W of the CID font against hmtx
    w = fontdict.get("/W")
    if w is not None:
        upem = f["head"].unitsPerEm
        hmtx = f["hmtx"]
        w = value(w)
        widths = {}
        i = 0
        while i < len(w):
            first = w[i]
            nxt = value(w[i + 1])
            if isinstance(nxt, list):
                for k, v in enumerate(nxt):
                    widths[first + k] = v
                i += 2
            else:
                for c in range(first, nxt + 1):
                    widths[c] = w[i + 2]
                i += 3
        bad = 0
        for cid, v in widths.items():
            if cid >= len(order):
                bad += 1
                continue
            if glyf[order[cid]].numberOfContours == 0:
                continue            # an unused glyph (or a blank one) of a subset
            adv = hmtx[order[cid]][0]
            if abs(v - adv * 1000.0 / upem) > 1.0:
                bad += 1
        if bad:
            print("FAIL %s: %d widths of /W differ from hmtx" % (name, bad))
            fails += 1
    return fails


def check_cff(name, path):
    fs = CFFFontSet()
    with open(path, "rb") as fh:
        data = io.BytesIO(fh.read())
    fs.decompile(data, None)
    top = fs[fs.fontNames[0]]
    cs = top.CharStrings
    n = len(cs)
    fails = 0
    if len(top.charset) != n:
        print("FAIL %s: charset of %d names for %d glyphs" % (name, len(top.charset), n))
        fails += 1
    cid = hasattr(top, "ROS")
    if cid:
        fdsel = top.FDSelect
        if len(fdsel) != n:
            print("FAIL %s: FDSelect of %d entries for %d glyphs" % (name, len(fdsel), n))
            fails += 1
        nfd = len(top.FDArray)
        if any(fd >= nfd for fd in fdsel):
            print("FAIL %s: FDSelect names a missing font DICT" % name)
            fails += 1
    outlines = 0
    for g in top.charset:
        c = cs[g]
        c.decompile()
        if len(c.program) > 1:
            outlines += 1
    print("font %s %s glyphs=%d outlines=%d" % (name, "CIDCFF" if cid else "CFF", n, outlines))
    return fails


if __name__ == "__main__":
    sys.exit(main())
