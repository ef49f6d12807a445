#!/usr/bin/python3
"""Writes a Macintosh resource file (a resource fork as a file of its own)
that holds a Type 1 program as POST resources and, optionally, a font-family
record (FOND) with glyph widths, a kerning table and a style-mapping table.
Test fixture generator.

usage: mac_font_fixture.py program.pfa|program.pfb out.rsrc
       [--afm file.afm] [--psname NAME] [--no-styles] [--no-end] [--names]
       [--appledouble] [--no-post]

--no-post leaves the program out: a font suitcase holding only the FOND,
whose outline lives in a resource file of its own."""
import struct
import sys


def program_portions(data):
    """(clear text, binary, trailer) of a PFB or binary/hex PFA program."""
    if data[0] == 0x80:
        parts, i = {1: [], 2: []}, 0
        seen_bin = False
        clear, binary, trailer = b"", b"", b""
        while data[i + 1] != 3:
            t = data[i + 1]
            n = struct.unpack_from("<I", data, i + 2)[0]
            seg = data[i + 6:i + 6 + n]
            if t == 2:
                binary += seg
                seen_bin = True
            elif seen_bin:
                trailer += seg
            else:
                clear += seg
            i += 6 + n
        return clear, binary, trailer
    k = data.index(b"currentfile eexec") + len(b"currentfile eexec")
    while data[k] in b"\r\n":
        k += 1
    z = data.index(b"0" * 16, k)
    enc = data[k:z]
    hexchars = set(b"0123456789abcdefABCDEF\r\n \t")
    if all(c in hexchars for c in enc[:64]):
        enc = bytes.fromhex(enc.decode("ascii").replace("\r", "").replace("\n", ""))
    return data[:k], enc, data[z:]


def resource_file(resources):
    """resources: list of (type, id, name or None, data)"""
    data = b""
    offsets = []
    for _, _, _, d in resources:
        offsets.append(len(data))
        data += struct.pack(">I", len(d)) + d
    types = []
    for t, _, _, _ in resources:
        if t not in types:
            types.append(t)
    names = b""
    typelist = struct.pack(">H", len(types) - 1)
    reflists = b""
    reflist_base = 2 + 8 * len(types)
    for t in types:
        refs = [(i, r) for i, r in enumerate(resources) if r[0] == t]
        typelist += t + struct.pack(">HH", len(refs) - 1, reflist_base + len(reflists))
        for i, (_, rid, name, _) in refs:
            noff = 0xFFFF
            if name is not None:
                noff = len(names)
                names += bytes([len(name)]) + name
            off = offsets[i]
            reflists += struct.pack(">hHB", rid, noff, 0) + off.to_bytes(3, "big") + b"\0" * 4
    typelist_off = 28
    namelist_off = typelist_off + len(typelist) + len(reflists)
    mapdata = b"\0" * 16 + b"\0" * 4 + b"\0" * 2 + b"\0" * 2 + struct.pack(
        ">HH", typelist_off, namelist_off) + typelist + reflists + names
    header_len = 256
    data_off, map_off = header_len, header_len + len(data)
    header = struct.pack(">IIII", data_off, map_off, len(data), len(mapdata))
    return header + b"\0" * (header_len - 16) + data + mapdata


def fixed412(v):
    return int(round(v * 4096)) & 0xFFFF


def fond_record(afm, psname, styles):
    chars, kerns, info = {}, [], {}
    for line in open(afm, encoding="latin-1"):
        w = line.replace(";", " ").split()
        if not w:
            continue
        if w[0] == "C" and int(w[1]) >= 0:
            wx = int(float(w[w.index("WX") + 1]))
            name = w[w.index("N") + 1]
            chars[int(w[1])] = (wx, name)
        elif w[0] == "KPX":
            kerns.append((w[1], w[2], int(float(w[3]))))
        elif len(w) > 1:
            info.setdefault(w[0], w[1])
    first, last = 32, 126
    byname = {n: c for c, (wx, n) in chars.items()}
    hdr_len = 52
    assoc = struct.pack(">HhhH", 0, 0, 0, 256)
    widths_off = hdr_len + len(assoc)
    widths = struct.pack(">H", 0) + struct.pack(">H", 0)
    for c in range(first, last + 3):
        widths += struct.pack(">H", fixed412(chars.get(c, (0, None))[0] / 1000.0))
    kern_off = widths_off + len(widths)
    pairs = [(byname[a], byname[b], v) for a, b, v in kerns
             if a in byname and b in byname and byname[a] <= 255 and byname[b] <= 255]
    kern = struct.pack(">HHH", 0, 0, len(pairs))
    for a, b, v in pairs:
        kern += struct.pack(">BBH", a, b, fixed412(v / 1000.0))
    styl_off = kern_off + len(kern) if styles else 0
    styl = b""
    if styles:
        base, suffix = psname.split("-")[0], "-" + psname.split("-")[1] if "-" in psname else ""
        strings = [base.encode(), suffix.encode()]
        idx = bytearray(48)
        strings.append(bytes([2]))       # style 0: base + string 2
        idx[0] = 3
        strs = struct.pack(">H", len(strings)) + b"".join(bytes([len(s)]) + s for s in strings)
        styl = struct.pack(">HII", 2, 0, 0) + bytes(idx) + strs
    head = struct.pack(">HhhhhhhhIII", 0, 400, first, last,
                       fixed412(int(info.get("Ascender", "700")) / 1000.0),
                       fixed412(int(info.get("Descender", "-200")) / 1000.0),
                       fixed412(0.1), fixed412(1.0), widths_off, kern_off, styl_off)
    head += b"\0" * 18 + b"\0" * 4 + struct.pack(">H", 2)
    assert len(head) == hdr_len
    return head + assoc + widths + kern + styl


def main():
    args = sys.argv[1:]
    prog, out = args[0], args[1]
    opts = {}
    i = 2
    while i < len(args):
        if args[i] in ("--afm", "--psname"):
            opts[args[i]] = args[i + 1]
            i += 2
        else:
            opts[args[i]] = True
            i += 1
    clear, binary, trailer = program_portions(open(prog, "rb").read())
    res = []
    rid = 501
    if "--no-post" not in opts:
        clear = clear.replace(b"\n", b"\r")
        for k in range(0, len(clear), 2000):
            res.append((b"POST", rid, None, b"\x01\x00" + clear[k:k + 2000]))
            rid += 1
        for k in range(0, len(binary), 2000):
            res.append((b"POST", rid, None, b"\x02\x00" + binary[k:k + 2000]))
            rid += 1
        res.append((b"POST", rid, None, b"\x01\x00" + trailer))
        rid += 1
        if "--no-end" not in opts:
            res.append((b"POST", rid, None, b"\x05\x00"))
    if "--afm" in opts:
        psname = opts.get("--psname", "Font-Regular")
        res.append((b"FOND", 256, psname.split("-")[0].encode(),
                    fond_record(opts["--afm"], psname, "--no-styles" not in opts)))
    data = resource_file(res)
    if "--appledouble" in opts:
        entry_off = 26 + 12
        data = struct.pack(">II", 0x00051607, 0x00020000) + b"\0" * 16 + struct.pack(
            ">H", 1) + struct.pack(">III", 2, entry_off, len(data)) + data
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()
