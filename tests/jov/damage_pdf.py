#!/usr/bin/python3
"""Writes a variant of a PDF file that real writers and damaged files show:
  damage_pdf.py KIND IN OUT
The input is first expanded by qpdf (--qdf, no object streams); its objects
are then changed and written out with a fresh cross-reference table.
Kinds:
  png       every content and image stream Flate-compressed with PNG
            predictors 10-15 in turn (row tags 0-4 mixed), /Columns only on
            images, every other stream's parameters in a /DecodeParms array;
            the first page's contents split into two streams
  kids      the second page written directly into /Kids
  deep      the page tree under 30 more levels of /Pages nodes
  cr        'stream' followed by a lone CR
  blanks    'stream' followed by blanks before its CR LF
  gen1      every object of generation 1
  offset    the entries of the last page and its contents pointing a few
            bytes off, that of the first page at the catalog
  lzw       the first page's contents LZW-compressed, broken near the end
  badflate  the second page's contents undecodable Flate data
  cutflate  the first page's contents Flate-compressed, cut at three quarters
  badimage  the Flate data of the largest image cut in the middle
  badres    the header of the second page's resource dictionary destroyed
KIND+objstm rewrites the variant with object streams by qpdf.
"""
import re, subprocess, sys, zlib

kind, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
kind, _, then = kind.partition("+")
qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", src, "-"],
                     capture_output=True).stdout

objs = {}   # number -> [dict bytes, stream data or None]
for m in re.finditer(rb"\n(\d+) 0 obj\n(.*?)\nendobj\n", qdf, re.S):
    body = m.group(2)
    s = body.find(b"\nstream\n")
    if s >= 0 and body.endswith(b"endstream"):
        data = body[s + 8:-len(b"endstream")]
        if data.endswith(b"\n"):
            data = data[:-1]
        objs[int(m.group(1))] = [body[:s], data]
    else:
        objs[int(m.group(1))] = [body, None]
root = int(re.search(rb"/Root (\d+) 0 R", qdf[qdf.rfind(b"trailer"):]).group(1))


def ref(d, key):
    m = re.search(rb"/" + key + rb" (\d+) 0 R", d)
    return int(m.group(1)) if m else None


def value(n):
    return objs[n][0].strip()


def pages():
    out = []
    def walk(n):
        d = objs[n][0]
        if b"/Type /Pages" in d:
            kids = re.search(rb"/Kids \[(.*?)\]", d, re.S).group(1)
            for k in re.findall(rb"(\d+) 0 R", kids):
                walk(int(k))
        else:
            out.append(n)
    walk(ref(objs[root][0], b"Pages"))
    return out


def set_stream(n, data, filt):
    d = objs[n][0]
    d = re.sub(rb"\s*/(Filter|DecodeParms) (/\w+|\[[^\]]*\]|<<.*?>>)", b"", d, flags=re.S)
    objs[n] = [d.rstrip()[:-2] + filt + b"\n>>", data]


def contents(page):
    return ref(objs[page][0], b"Contents")


def png_encode(data, rowlen, bpp, rowno):
    out, prev = bytearray(), bytes(rowlen)
    for r in range(0, len(data), rowlen):
        row = data[r:r + rowlen].ljust(rowlen, b"\0") if r + rowlen > len(data) else data[r:r + rowlen]
        tag = (rowno + r // rowlen) % 5
        enc = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if tag == 1: x -= a
            elif tag == 2: x -= b
            elif tag == 3: x -= (a + b) // 2
            elif tag == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                x -= a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            enc.append(x & 255)
        out += bytes([tag]) + enc
        prev = row
    return bytes(out)


def lzw_encode(data):
    table = {bytes([i]): i for i in range(256)}
    codes, nxt, width, w = [256], 258, 9, b""
    widths = [9]
    for ch in data:
        c = bytes([ch])
        if w + c in table:
            w += c
            continue
        codes.append(table[w]); widths.append(width)
        table[w + c] = nxt
        nxt += 1
        if nxt == (1 << width) and width < 12:   # the reader adds its entry a code later
            width += 1
        if nxt >= 4094:
            codes.append(256); widths.append(width)
            table = {bytes([i]): i for i in range(256)}
            nxt, width = 258, 9
        w = c
    if w:
        codes.append(table[w]); widths.append(width)
    codes.append(257); widths.append(width)
    bits, nb, out = 0, 0, bytearray()
    for code, wd in zip(codes, widths):
        bits = (bits << wd) | code
        nb += wd
        while nb >= 8:
            out.append((bits >> (nb - 8)) & 255)
            nb -= 8
    if nb:
        out.append((bits << (8 - nb)) & 255)
    return bytes(out)


pg = pages()
offset_shift = {}
stream_eol = b"\n"
gen = 0
broken = set()
if kind == "png":
    n = contents(pg[0])
    cut = objs[n][1].find(b"\n", len(objs[n][1]) // 2) + 1
    extra = max(objs) + 1
    objs[extra] = [objs[n][0], objs[n][1][cut:]]
    objs[n][1] = objs[n][1][:cut]
    objs[pg[0]][0] = objs[pg[0]][0].replace(b"/Contents %d 0 R" % n,
                                            b"/Contents [ %d 0 R %d 0 R ]" % (n, extra))
    pred = 10
    for n in sorted(objs):
        d, data = objs[n]
        if data is None or b"/Filter" in d:
            continue
        w = re.search(rb"/Width (\d+)", d)
        if b"/Subtype /Image" in d and w and b"/BitsPerComponent 8" in d:
            colors = 3 if b"/DeviceRGB" in d else 4 if b"/DeviceCMYK" in d else 1
            rowlen = int(w.group(1)) * colors
            parms = b"<< /Predictor %d /Colors %d /BitsPerComponent 8 /Columns %d >>" % (
                pred, colors, int(w.group(1)))
            enc = png_encode(data, rowlen, colors, n)
        else:
            parms = b"<< /Predictor %d >>" % pred
            enc = png_encode(data, 1, 1, n)
        if n % 2:
            filt = b"\n  /Filter /FlateDecode\n  /DecodeParms " + parms
        else:
            filt = b"\n  /Filter [ /FlateDecode ]\n  /DecodeParms [ " + parms + b" ]"
        set_stream(n, zlib.compress(enc), filt)
        pred = 10 if pred == 15 else pred + 1
elif kind == "kids":
    top = ref(objs[root][0], b"Pages")
    page = pg[1]
    objs[top][0] = objs[top][0].replace(b"%d 0 R" % page, value(page), 1)
    del objs[page]
elif kind == "deep":
    top = ref(objs[root][0], b"Pages")
    count = re.search(rb"/Count (\d+)", objs[top][0]).group(1)
    nxt = max(objs) + 1
    child = top
    for level in range(30):
        objs[nxt] = [b"<< /Type /Pages /Count " + count + b" /Kids [ %d 0 R ] >>" % child, None]
        objs[child][0] = re.sub(rb"\s*/Parent \d+ 0 R", b"", objs[child][0]).rstrip()[:-2] + \
            b" /Parent %d 0 R >>" % nxt
        child, nxt = nxt, nxt + 1
    objs[root][0] = objs[root][0].replace(b"/Pages %d 0 R" % top, b"/Pages %d 0 R" % child)
elif kind == "cr":
    stream_eol = b"\r"
elif kind == "blanks":
    stream_eol = b"  \t \r\n"
elif kind == "gen1":
    gen = 1
    for o in objs.values():
        o[0] = re.sub(rb"(\d+) 0 R", rb"\1 1 R", o[0])
elif kind == "offset":
    offset_shift = {pg[-1]: 3, contents(pg[-1]): -4, pg[0]: ("obj", root)}
elif kind == "lzw":
    n = contents(pg[0])
    enc = lzw_encode(objs[n][1])
    set_stream(n, enc[:len(enc) - 6] + b"\xff\xff\xff", b"\n  /Filter /LZWDecode")
elif kind == "badflate":
    n = contents(pg[1])
    set_stream(n, bytes((i * 73 + 41) & 255 for i in range(600)), b"\n  /Filter /FlateDecode")
elif kind == "cutflate":
    n = contents(pg[0])
    data = zlib.compress(objs[n][1])
    set_stream(n, data[:len(data) * 3 // 4], b"\n  /Filter /FlateDecode")
elif kind == "badimage":
    n = max((o for o in objs if objs[o][1] is not None and b"/Subtype /Image" in objs[o][0]),
            key=lambda o: len(objs[o][1]))
    data = zlib.compress(objs[n][1])
    set_stream(n, data[:len(data) // 2], b"\n  /Filter /FlateDecode")
elif kind == "badres":
    broken.add(ref(objs[pg[1]][0], b"Resources"))
else:
    sys.exit("unknown kind " + kind)

out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
where = {}
for n in sorted(objs):
    d, data = objs[n]
    where[n] = len(out)
    out += b"%d %d %s\n" % (n, gen, b"xbj" if n in broken else b"obj")
    if data is None:
        out += d + b"\nendobj\n"
        continue
    d = re.sub(rb"/Length \d+ \d+ R", b"/Length %d" % len(data), d)
    out += d + b"\nstream" + stream_eol + data + b"\nendstream\nendobj\n"
xref = len(out)
size = max(objs) + 1
out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
for n in range(1, size):
    if n not in where:
        out += b"0000000000 00000 f\r\n"
        continue
    off = where[n]
    shift = offset_shift.get(n, 0)
    off = where[shift[1]] if isinstance(shift, tuple) else off + shift
    out += b"%010d %05d n\r\n" % (off, gen)
out += b"trailer\n<< /Size %d /Root %d %d R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, gen, xref)
open(dst, "wb").write(out)
if then == "objstm":
    subprocess.run(["qpdf", "--object-streams=generate", "--replace-input", dst])
