#!/usr/bin/python3
"""Small CFF fonts made from installed ones, each carrying one damaged or
unusual construct.

  cff_variants.py strings  SOURCE.otf OUT.otf
      a name-keyed subset (A, B, C, Aogonek) whose Notice, Copyright,
      FullName and Weight strings and the glyph name of Aogonek begin with
      the bytes FE FF, each of an odd length
  cff_variants.py fdselect0 SOURCE.ttc OUT.otf
  cff_variants.py fdselect3 SOURCE.ttc OUT.otf
      a CID-keyed subset of the collection's first font whose FDSelect
      (format 0 or 3) starts three bytes before the end of the CFF table,
      the last table of the file, and so runs past the end of the file
"""
import io
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import SFNTWriter
from fontTools.ttLib.tables.DefaultTable import DefaultTable


def cut(source, unicodes, number=0):
    opts = subset.Options()
    opts.font_number = number
    opts.layout_features = []
    opts.drop_tables += ["GPOS", "GSUB", "VORG", "vhea", "vmtx"]
    opts.glyph_names = True
    font = subset.load_font(source, opts)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=unicodes)
    sub.subset(font)
    return font


def dict_operand(data, op):
    """(start, end) of the operand bytes of operator op (a tuple of bytes)
    in the DICT data."""
    i, start = 0, 0
    while i < len(data):
        b = data[i]
        if b <= 21:
            o = (b, data[i + 1]) if b == 12 else (b,)
            if o == op:
                return start, i
            i += len(o)
            start = i
        elif b == 28:
            i += 3
        elif b == 29:
            i += 5
        elif b == 30:
            i += 1
            while (data[i] & 0x0F) != 0x0F and (data[i] >> 4) != 0x0F:
                i += 1
            i += 1
        else:
            i += 1 if b <= 246 else 2
    raise SystemExit("operator %r not found" % (op,))


def dict_int(v, size):
    """v as a DICT integer of exactly size bytes."""
    if size == 1 and -107 <= v <= 107:
        return bytes([v + 139])
    if size == 2 and 108 <= v <= 1131:
        return bytes([247 + (v - 108) // 256, (v - 108) % 256])
    if size == 3 and -32768 <= v <= 32767:
        return bytes([28]) + v.to_bytes(2, "big", signed=True)
    if size == 5:
        return bytes([29]) + v.to_bytes(4, "big", signed=True)
    raise SystemExit("%d does not fit in %d bytes" % (v, size))


def topdict_span(cff):
    """(start, end) of the Top DICT data in the CFF table."""
    hdrsize = cff[2]

    def index_end(pos):
        count = int.from_bytes(cff[pos:pos + 2], "big")
        if count == 0:
            return pos + 2, pos + 2, pos + 2
        offsize = cff[pos + 2]
        offs = [int.from_bytes(cff[pos + 3 + k * offsize:pos + 3 + (k + 1) * offsize], "big")
                for k in range(count + 1)]
        base = pos + 3 + (count + 1) * offsize - 1
        return base + offs[0], base + offs[-1], base + offs[-1]

    _, _, names_end = index_end(hdrsize)
    start, end, _ = index_end(names_end)
    return start, end


def strings(source, out):
    font = cut(source, [0x41, 0x42, 0x43, 0x104])
    top = font["CFF "].cff.topDictIndex[0]
    # fontTools writes ASCII only: "@@" stands for FE FF until the bytes
    # are patched
    top.Notice = "@@Notice."
    top.Copyright = "@@Copyright"
    top.FullName = "@@Fulls"
    top.Weight = "@@Books"
    buf = io.BytesIO()
    font.save(buf)
    font = TTFont(io.BytesIO(buf.getvalue()), recalcBBoxes=False)
    cff = bytearray(font.getTableData("CFF "))
    assert cff.count(b"@@") == 4 and cff.count(b"Aogonek") == 1
    cff = cff.replace(b"@@", b"\xfe\xff").replace(b"Aogonek", b"\xfe\xffgonek")
    raw = DefaultTable("CFF ")
    raw.data = bytes(cff)
    font["CFF "] = raw
    font.save(out)


def fdselect(source, out, fmt):
    font = cut(source, [0x4E00, 0x4E01, 0x4E03])
    buf = io.BytesIO()
    font.save(buf)
    font = TTFont(io.BytesIO(buf.getvalue()), recalcBBoxes=False)
    cff = bytearray(font.getTableData("CFF "))
    start, end = topdict_span(cff)
    a, b = dict_operand(cff[start:end], (12, 37))
    # the table ends on a four-byte boundary, so that no padding follows
    cff += bytes((-len(cff) - 3) % 4)
    at = len(cff)
    # format 0 wants a byte per glyph, format 3 three bytes per range
    cff += bytes([0, 0, 0]) if fmt == 0 else bytes([3, 0x10, 0x00])
    cff[start + a:start + b] = dict_int(at, b - a)
    tags = [t for t in font.keys() if t not in ("GlyphOrder", "CFF ")]
    data = {t: font.getTableData(t) for t in tags}
    data["CFF "] = bytes(cff)
    with open(out, "wb") as f:
        writer = SFNTWriter(f, len(data), font.sfntVersion)
        for t in tags + ["CFF "]:    # tables land in the order written
            writer[t] = data[t]
        writer.close()


if __name__ == "__main__":
    kind, source, out = sys.argv[1:4]
    if kind == "strings":
        strings(source, out)
    elif kind in ("fdselect0", "fdselect3"):
        fdselect(source, out, int(kind[-1]))
    else:
        raise SystemExit("unknown variant " + kind)
