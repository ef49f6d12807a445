#!/usr/bin/env python3
"""Kerning pairs of a font as fontTools reads its kern table and the first
GPOS kern feature, one "kern LEFT RIGHT VALUE" line per pair, values in
thousandths of the em; where a pair is listed twice, a later explicit pair
wins over an earlier one and class pairs never replace one.

usage: otl_reference.py FONTFILE
"""
import sys

from fontTools.ttLib import TTFont


def rnd(v, upem):
    x = v * 1000.0 / upem
    r = int(x + 0.5) if x >= 0 else -int(-x + 0.5)
    return ((r + 0x8000) & 0xFFFF) - 0x8000


def main():
    font = TTFont(sys.argv[1])
    upem = font["head"].unitsPerEm
    order = font.getGlyphOrder()
    gid = {n: i for i, n in enumerate(order)}
    pairs = []          # (left, right, value, explicit)
    if "kern" in font:
        for t in font["kern"].kernTables:
            if getattr(t, "format", None) == 0 and (t.coverage & 0xFF01) == 1:
                for (l, r), v in t.kernTable.items():
                    pairs.append((gid[l], gid[r], rnd(v, upem), 1))
                break
    if "GPOS" in font:
        g = font["GPOS"].table
        recs = [r for r in g.FeatureList.FeatureRecord if r.FeatureTag == "kern"]
        for li in (recs[0].Feature.LookupListIndex if recs else []):
            lk = g.LookupList.Lookup[li]
            if lk.LookupType != 2:
                continue
            for st in lk.SubTable:
                if st.ValueFormat2 != 0 or st.ValueFormat1 not in (4, 0x44):
                    continue
                if st.Format == 1:
                    for first, ps in zip(st.Coverage.glyphs, st.PairSet):
                        for pv in ps.PairValueRecord:
                            v = pv.Value1.XAdvance if pv.Value1 else 0
                            if v:
                                pairs.append((gid[first], gid[pv.SecondGlyph], rnd(v, upem), 1))
                else:
                    cov = set(gid[n] for n in st.Coverage.glyphs)
                    cd1 = {gid[n]: c for n, c in st.ClassDef1.classDefs.items()}
                    cd2 = {gid[n]: c for n, c in st.ClassDef2.classDefs.items()}
                    members1, members2 = {}, {}
                    for g1 in sorted(cov):
                        members1.setdefault(cd1.get(g1, 0), []).append(g1)
                    for g2 in range(1, len(order)):
                        members2.setdefault(cd2.get(g2, 0), []).append(g2)
                    for c1, row in enumerate(st.Class1Record):
                        for c2, rec in enumerate(row.Class2Record):
                            v = rec.Value1.XAdvance if rec.Value1 else 0
                            if not v or (c1 == 0 and c2 == 0):
                                continue
                            for a in members1.get(c1, []):
                                for b in members2.get(c2, []):
                                    pairs.append((a, b, rnd(v, upem), 0))
    final = {}
    for l, r, v, e in pairs:
        if l == 0 or r == 0:
            continue
        k = (l, r)
        if k not in final or e:
            final[k] = v
    for (l, r), v in sorted(final.items()):
        print("kern", l, r, v)


main()
