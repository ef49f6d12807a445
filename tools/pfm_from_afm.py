#!/usr/bin/python3
"""Writes a Printer Font Metrics (PFM) file from an AFM file: the fields that
a PFM reader uses (names, weight, italic flag, character set, pitch and
family, extent table, pair-kerning table, extended text metrics and the
device name "PostScript").  Test fixture generator.

usage: pfm_from_afm.py in.afm out.pfm [--charset N] [--family N]
       [--first N] [--last N] [--fixed] [--kern-zero]"""
import struct
import sys


def read_afm(path):
    info, chars, kerns = {}, [], []
    for line in open(path, encoding="latin-1"):
        w = line.replace(";", " ").split()
        if not w:
            continue
        if w[0] == "C":
            code, width, name = int(w[1]), 250, None
            for i, t in enumerate(w):
                if t == "WX":
                    width = int(float(w[i + 1]))
                if t == "N":
                    name = w[i + 1]
            chars.append((code, width, name))
        elif w[0] == "KPX":
            kerns.append((w[1], w[2], int(float(w[3]))))
        elif len(w) > 1:
            info.setdefault(w[0], " ".join(w[1:]))
    return info, chars, kerns


def main():
    args = sys.argv[1:]
    src, dst = args[0], args[1]
    opts = {"--charset": 0, "--family": 0x20, "--first": 32, "--last": 255}
    flags = set()
    i = 2
    while i < len(args):
        if args[i] in opts:
            opts[args[i]] = int(args[i + 1], 0)
            i += 2
        else:
            flags.add(args[i])
            i += 1
    info, chars, kerns = read_afm(src)
    first, last = opts["--first"], opts["--last"]
    bycode = {c: (wd, n) for c, wd, n in chars if c >= 0}
    byname = {n: c for c, wd, n in chars if c >= 0 and n}
    widths = [bycode.get(c, (0, None))[0] for c in range(first, last + 1)]
    if "--fixed" in flags:
        widths = [600] * len(widths)
    face = info.get("FamilyName", "Font").encode("latin-1") + b"\0"
    psname = info.get("FontName", "Font").encode("latin-1") + b"\0"
    weight = 700 if "Bold" in info.get("Weight", "") else 400
    italic = 1 if float(info.get("ItalicAngle", "0")) != 0 else 0
    pairs = []
    for l, r, v in kerns:
        if l in byname and r in byname:
            pairs.append((byname[l], byname[r], 0 if "--kern-zero" in flags else v))
    pitch = opts["--family"] | 1

    header_len = 147 + 52 + 10 + 1          # fields, extended metrics, device name
    extent_off = header_len
    face_off = extent_off + 2 * len(widths)
    ps_off = face_off + len(face)
    kern_off = ps_off + len(psname)
    size = kern_off + 2 + 4 * len(pairs)

    b = bytearray(size)
    struct.pack_into("<HI", b, 0, 0x100, size)
    b[6:6 + 60] = b"Copyright".ljust(60, b"\0")
    struct.pack_into("<H", b, 66, 0x81)
    struct.pack_into("<HHHh", b, 68, 10, 300, 300, int(float(info.get("Ascender", "700"))))
    b[80] = italic
    struct.pack_into("<H", b, 83, weight)
    b[85] = opts["--charset"]
    b[90] = pitch
    maxw = max(widths) if widths else 0
    struct.pack_into("<hh", b, 91, maxw // 2, maxw)
    b[95], b[96] = first, last
    struct.pack_into("<I", b, 105, face_off)
    struct.pack_into("<H", b, 117, 30)
    struct.pack_into("<I", b, 119, 147)
    struct.pack_into("<I", b, 123, extent_off)
    struct.pack_into("<I", b, 131, kern_off)
    struct.pack_into("<I", b, 139, ps_off)
    struct.pack_into("<H", b, 147, 52)
    struct.pack_into("<h", b, 161, int(float(info.get("CapHeight", "700"))))
    struct.pack_into("<h", b, 163, int(float(info.get("XHeight", "500"))))
    struct.pack_into("<h", b, 167, -int(float(info.get("Descender", "-200"))))
    struct.pack_into("<h", b, 169, int(float(info.get("ItalicAngle", "0")) * 10))
    struct.pack_into("<h", b, 179, -int(float(info.get("UnderlinePosition", "-100"))))
    struct.pack_into("<h", b, 181, int(float(info.get("UnderlineThickness", "50"))))
    b[199:209] = b"PostScript"
    for k, wv in enumerate(widths):
        struct.pack_into("<H", b, extent_off + 2 * k, wv)
    b[face_off:face_off + len(face)] = face
    b[ps_off:ps_off + len(psname)] = psname
    struct.pack_into("<H", b, kern_off, len(pairs))
    for k, (l, r, v) in enumerate(pairs):
        struct.pack_into("<BBh", b, kern_off + 2 + 4 * k, l, r, v)
    open(dst, "wb").write(bytes(b))


if __name__ == "__main__":
    main()
