#!/usr/bin/python3
"""Small files whose cross-reference data are written as other programs
write them, or damaged:
  make_xref.py NAME OUT
Every file shows one page (two for the cut_* ones) of 200 x 100 with a blue
rectangle; where an update changed the page, a red one is drawn over it.
Names:
  stream_over_classic       an update as a cross-reference stream over a
                            classic table
  stream_over_classic_os    the same, the updated page in an object stream
  classic_over_stream       a classic update over a cross-reference stream
                            whose objects lie in an object stream
  new_root                  stream_over_classic, the update with a new
                            catalog 5
  hybrid_chain              a cross-reference stream over a hybrid section
                            (table + /XRefStm, the page only in the stream)
                            over a classic table
  prev_loop                 a cross-reference stream whose /Prev leads to a
                            table whose /Prev leads back to it
  plain_blue, plain_both    the page with the blue rectangle, with both;
  plain_two                 the two pages of the cut_* files, all sound
  NAME_broken               for the files above: startxref pointing into an
                            object, so that the file is rebuilt
  objstm_no_startxref       objects in an object stream, only cross-reference
                            streams, startxref and %%EOF cut off
  size_small, size_small_xs /Size 5 while the catalog is object 7 (classic
                            table, cross-reference stream)
  size_large, size_large_xs /Size 156342 in a file of a few hundred bytes
  absurd_subsection         a subsection of two entries from object 10^9
  absurd_index              the same as an /Index range of a stream
  zero_width                a stream of two thousand million entries of no
                            bytes (/W [0 0 0])
  cut_end                   no cross-reference data, the last stream cut
                            off by the end of the file
  cut_end_flate             the same, the cut stream Flate-compressed
  cut_mid                   no cross-reference data, a stream missing its
                            endstream in the middle of the file
  length_guides             no cross-reference data; a stream whose data
                            hold "endstream", found by its /Length
  gen_reuse                 object 4 freed with generation 1, then reused
                            as 4 1 obj
  gen_stale                 gen_reuse with the catalog still naming 4 0 R
  gen_entry0                the entry of 4 1 obj says generation 0
  gen_cos1                  the catalog names 2 1 R, 2 lying in an object
                            stream
  high_classic              objects 9000-9007 in a file of a few hundred
                            bytes (classic table)
  high_far, high_far_xs     objects from 156337 in a file of a few hundred
                            bytes (classic table, cross-reference stream)
  high_index                objects from 336 in an /Index range, the page
                            tree in an object stream
  wide_w8, wide_w6          a cross-reference stream with /W [1 8 2] and
                            [1 4 6]
  wide_w12                  /W [1 12 2], the offsets' leading bytes zero
  wide_overflow             /W [1 9 2] with an offset of 2^64
  long_string               a literal string of 65540 bytes in the catalog
  long_unbalanced           a literal string in the catalog that never closes
  encrypt_direct            encrypted by qpdf (user password "user", master
                            "master"), the trailer's /Encrypt made direct
  length_self, length_null, the contents' /Length a reference to the stream
  length_missing            itself, null, a reference to no object
  pubsec_v4                 encrypted for the public-key handler (/Filter
                            /Adobe.PubSec, /V 4)
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from pdfmake import Doc, HEADER, flate, obj, stream  # noqa: E402

BLUE = "0 0 1 rg 20 20 100 50 re f"
BOTH = BLUE + " 1 0 0 rg 50 40 60 30 re f"
PAGE = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents %d 0 R>>"
CATALOG = "<</Type/Catalog/Pages 2 0 R>>"
PAGES = "<</Type/Pages/Kids[3 0 R]/Count 1>>"


def base(contents=BLUE):
    """Catalog 1, pages 2, page 3 with the (blue) contents 4; unwritten."""
    doc = Doc()
    doc.add(1, CATALOG).add(2, PAGES).add(3, PAGE % 4).add(4, stream(contents))
    return doc


def stream_over_classic(os=False):
    doc = base().section("classic")
    doc.add(5, stream(BOTH))
    if os:
        doc.objstm(6, {3: PAGE % 5})
    else:
        doc.add(3, PAGE % 5)
    return doc.section("stream").data


def new_root():
    doc = base().section("classic")
    doc.add(5, "<</Type/Catalog/Pages 2 0 R/PageMode/UseNone>>")
    doc.add(6, stream(BOTH)).add(3, PAGE % 6)
    return doc.section("stream", root=5).data


def classic_over_stream():
    doc = Doc()
    doc.add(4, stream(BLUE))
    doc.objstm(5, {1: CATALOG, 2: PAGES, 3: PAGE % 4})
    doc.section("stream")
    doc.add(7, stream(BOTH)).add(3, PAGE % 7)
    return doc.section("classic").data


def hybrid_chain():
    doc = base().section("classic")
    doc.add(5, stream(BOTH))
    doc.objstm(6, {3: PAGE % 5})
    # the stream of the hybrid section lists the compressed object, which
    # the table leaves out
    at = len(doc.data)
    rows = struct.pack(">BIH", 2, 6, 0)
    z = zlib.compress(rows)
    doc.raw(obj(7, b"<</Type/XRef/Size 8/W[1 4 2]/Index[3 1]/Filter/FlateDecode/Length %d>>\n"
                   b"stream\n" % len(z) + z + b"\nendstream"))
    del doc.pending[3]
    doc.pending[7] = ("n", at, 0)
    doc.size = 8
    doc.section("classic", extra="/XRefStm %d" % at)
    doc.add(1, "<</Type/Catalog/Pages 2 0 R/PageMode/UseNone>>")
    return doc.section("stream").data


def prev_loop():
    doc = base().section("classic")
    table = doc.prev
    doc.add(5, stream(BOTH)).add(3, PAGE % 5)
    doc.section("stream")
    # the table's trailer gets a /Prev back to the stream's section, which
    # the inserted bytes move on
    data = bytes(doc.data)
    t = data.index(b"trailer\n<<", table) + 10
    back = b"/Prev %010d" % (doc.prev + 16)
    return fix_startxref(data[:t] + back + data[t:], doc.prev + 16)


def fix_startxref(data, at):
    i = data.rindex(b"startxref\n")
    return data[:i] + b"startxref\n%d\n%%%%EOF\n" % at


def broken(data):
    """startxref pointing into the first object"""
    return fix_startxref(data, len(HEADER) + 2)


def objstm_no_startxref():
    doc = Doc()
    doc.add(4, stream(BLUE))
    doc.objstm(5, {1: CATALOG, 2: PAGES, 3: PAGE % 4})
    data = bytes(doc.section("stream").data)
    return data[:data.rindex(b"startxref")]


def size_small(kind):
    doc = Doc()
    doc.add(2, PAGES).add(3, PAGE % 4).add(4, stream(BOTH)).add(7, CATALOG)
    return doc.section(kind, root=7, size=5).data


def size_large(kind):
    return base().section(kind, size=156342).data


def absurd(kind):
    doc = base()
    doc.free(1000000000, 0).free(1000000001, 0)
    return doc.section(kind, size=5, number=5).data


def zero_width():
    doc = base()
    at = len(doc.data)
    return bytes(doc.data) + obj(5, b"<</Type/XRef/Size 6/W[0 0 0]/Index[0 2000000000]/Root 1 0 R"
                                    b"/Length 0>>\nstream\n\nendstream") + \
        b"startxref\n%d\n%%%%EOF\n" % at


def no_xref(objects, trailer_at=None, tail=b""):
    """objects {n: body} without cross-reference data; the trailer written
    in front of object trailer_at (at the end when None)"""
    out = bytearray(HEADER)
    trailer = b"trailer\n<</Size %d/Root 1 0 R>>\n" % (max(objects) + 1)
    for n in sorted(objects):
        if n == trailer_at:
            out += trailer
        out += obj(n, objects[n])
    if trailer_at is None:
        out += trailer
    return bytes(out) + tail


def two_pages():
    return {1: CATALOG, 2: "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>", 3: PAGE % 4,
            4: stream(BOTH), 5: PAGE % 6,
            6: stream("0 1 0 rg 10 10 50 50 re f 0 0 1 rg 120 10 50 50 re f")}


def plain_two():
    doc = Doc()
    for n, body in sorted(two_pages().items()):
        doc.add(n, body)
    return doc.section("classic").data


def cut_end():
    data = no_xref(two_pages(), trailer_at=6)
    return data[:data.rindex(b"re f\nendstream")]


def cut_end_flate():
    """cut_end with page 2's contents a Flate stream, cut in the middle of
    its compressed data: rectangles, then comment lines of random bytes,
    which the cut falls into"""
    objects = two_pages()
    rnd = random.Random(7)
    ops = "".join("0 %.2f %.2f rg %d %d 3 %d re f\n" % (i / 60, 1 - i / 60, 5 + 3 * i, 5 + i % 7,
                                                       40 + i % 50) for i in range(60))
    ops += "".join("%% %032x\n" % rnd.getrandbits(128) for _ in range(100))
    objects[6] = flate(ops)
    data = no_xref(objects, trailer_at=6)
    start = data.index(b"stream\n", data.index(b"6 0 obj")) + 7
    end = data.index(b"\nendstream", start)
    return data[:(start + end) // 2]


def cut_mid():
    objects = two_pages()
    body = stream(BOTH)
    # endstream and endobj gone, /Length beyond the end of the file
    body = body[:body.rindex(b"endstream")].replace(b"/Length %d" % len(BOTH),
                                                     b"/Length %d" % (len(BOTH) + 5000))
    data = no_xref(objects, tail=b"startxref\n0\n%%EOF\n")
    whole = obj(4, stream(BOTH))
    return data.replace(whole, b"4 0 obj\n" + body)


def length_guides():
    objects = {1: CATALOG, 2: PAGES, 3: PAGE % 4,
               4: stream("0 0 1 rg %endstream\n20 20 100 50 re f\n"
                         "1 0 0 rg % endstream endobj\n50 40 60 30 re f")}
    return no_xref(objects)


def gen_reuse(stale=False):
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R%s>>" % ("/Outlines 4 0 R" if stale else ""))
    doc.add(2, PAGES).add(3, PAGE % 4).add(4, stream(BLUE))
    doc.section("classic")
    # object 4 deleted: the page without contents
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>").free(4, 1)
    doc.pending[0] = ("f", 4, 65535)
    doc.section("classic")
    # number 4 reused with generation 1
    doc.add(4, stream(BOTH), gen=1)
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 1 R>>")
    return doc.section("classic").data


def gen_entry0():
    doc = Doc()
    doc.add(1, CATALOG).add(2, PAGES)
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 1 R>>")
    doc.add(4, stream(BOTH), gen=1)
    k, off, _ = doc.pending[4]
    doc.pending[4] = (k, off, 0)
    return doc.section("classic").data


def gen_cos1():
    doc = Doc()
    doc.add(4, stream(BOTH))
    doc.add(3, PAGE % 4)
    doc.objstm(5, {1: "<</Type/Catalog/Pages 2 1 R>>", 2: PAGES})
    return doc.section("stream").data


def numbered(first, objstm=False):
    """base() with the catalog numbered first, the others after it; with
    objstm the catalog, page tree and page lie in an object stream"""
    c, p, g, s, o = first, first + 1, first + 2, first + 3, first + 4
    catalog = "<</Type/Catalog/Pages %d 0 R>>" % p
    pages = "<</Type/Pages/Kids[%d 0 R]/Count 1>>" % g
    page = "<</Type/Page/Parent %d 0 R/MediaBox[0 0 200 100]/Contents %d 0 R>>" % (p, s)
    doc = Doc()
    doc.add(s, stream(BLUE))
    if objstm:
        doc.objstm(o, {c: catalog, p: pages, g: page})
    else:
        doc.add(c, catalog).add(p, pages).add(g, page)
    return doc


def high_classic():
    doc = numbered(9000)
    doc.add(9004, "<</Producer(high numbers)>>")
    for n in range(9005, 9008):
        doc.add(n, "null")
    return doc.section("classic", root=9000, extra="/Info 9004 0 R").data


def wide(widths, huge=False):
    doc = base()
    if huge:   # a free entry whose next field does not fit in 64 bits
        doc.free(5, 0, 1 << 64)
    return doc.section("stream", widths=widths).data


def long_string(closed=True):
    # 65540 bytes, each a reading step of its own
    text = "".join("%05d abc(def) " % i for i in range(65540 // 14 + 1))[:65540]
    if not closed:
        text = text.replace(")", "]")
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Long(%s)%s/Pages 2 0 R>>" % (text, "" if closed else "\n"))
    doc.add(2, PAGES).add(3, PAGE % 4).add(4, stream(BLUE))
    return doc.section("classic").data


def encrypt_direct():
    """encrypted by qpdf, then the encryption dictionary written into the
    trailer and its object freed (an entry of the same length)"""
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R/Secret(secret text)>>")
    doc.add(2, PAGES).add(3, PAGE % 4).add(4, stream(BLUE))
    with tempfile.TemporaryDirectory() as tmp:
        plain, enc = os.path.join(tmp, "plain.pdf"), os.path.join(tmp, "enc.pdf")
        with open(plain, "wb") as f:
            f.write(doc.section("classic").data)
        subprocess.run(["qpdf", "--object-streams=disable", "--encrypt", "user", "master",
                        "256", "--", plain, enc], check=True)
        data = open(enc, "rb").read()
    t = data.rindex(b"trailer")
    n = int(re.search(rb"/Encrypt (\d+) 0 R", data[t:]).group(1))
    at = re.search(rb"(?m)^%d 0 obj" % n, data)
    body = data[at.end():data.index(b"endobj", at.end())].strip()
    data = data[:t] + data[t:].replace(b"/Encrypt %d 0 R" % n, b"/Encrypt " + body)
    # the entry of the object, a free one now
    x = data.rindex(b"\nxref\n") + 6
    first = int(data[x:data.index(b" ", x)])
    e = data.index(b"\n", x) + 1 + 20 * (n - first)
    return data[:e] + b"0000000000 00001 f \n" + data[e + 20:]


def length_of(length):
    doc = Doc()
    doc.add(1, CATALOG).add(2, PAGES).add(3, PAGE % 4)
    doc.add(4, b"<</Length %s>>\nstream\n" % length.encode() + BLUE.encode() + b"\nendstream")
    return doc.section("classic").data


def pubsec_v4():
    """the public-key handler's dictionary (one recipient, not a real one);
    the document itself is left in the clear"""
    doc = base()
    doc.add(5, "<</Filter/Adobe.PubSec/SubFilter/adbe.pkcs7.s5/V 4/Length 128"
               "/CF<</DefaultCryptFilter<</CFM/AESV2/Recipients[<3082010100%s>]>>>>"
               "/StmF/DefaultCryptFilter/StrF/DefaultCryptFilter>>" % ("00" * 64))
    return doc.section("classic", extra="/Encrypt 5 0 R/ID[<00112233445566778899aabbccddeeff>"
                                        "<00112233445566778899aabbccddeeff>]").data


MAKERS = {
    "stream_over_classic": stream_over_classic,
    "stream_over_classic_os": lambda: stream_over_classic(os=True),
    "classic_over_stream": classic_over_stream,
    "new_root": new_root,
    "hybrid_chain": hybrid_chain,
    "plain_blue": lambda: base().section("classic").data,
    "plain_both": lambda: base(BOTH).section("classic").data,
    "plain_two": lambda: plain_two(),
    "prev_loop": prev_loop,
    "objstm_no_startxref": objstm_no_startxref,
    "size_small": lambda: size_small("classic"),
    "size_small_xs": lambda: size_small("stream"),
    "size_large": lambda: size_large("classic"),
    "size_large_xs": lambda: size_large("stream"),
    "absurd_subsection": lambda: absurd("classic"),
    "absurd_index": lambda: absurd("stream"),
    "zero_width": zero_width,
    "cut_end": cut_end,
    "cut_end_flate": cut_end_flate,
    "cut_mid": cut_mid,
    "length_guides": length_guides,
    "gen_reuse": gen_reuse,
    "gen_stale": lambda: gen_reuse(stale=True),
    "gen_entry0": gen_entry0,
    "gen_cos1": gen_cos1,
    "high_classic": high_classic,
    "high_far": lambda: numbered(156337).section("classic", root=156337).data,
    "high_far_xs": lambda: numbered(156337).section("stream", root=156337).data,
    "high_index": lambda: numbered(336, objstm=True).section("stream", root=336).data,
    "wide_w8": lambda: wide((1, 8, 2)),
    "wide_w6": lambda: wide((1, 4, 6)),
    "wide_w12": lambda: wide((1, 12, 2)),
    "wide_overflow": lambda: wide((1, 9, 2), huge=True),
    "long_string": long_string,
    "long_unbalanced": lambda: long_string(closed=False),
    "encrypt_direct": encrypt_direct,
    "length_self": lambda: length_of("4 0 R"),
    "length_null": lambda: length_of("null"),
    "length_missing": lambda: length_of("9 0 R"),
    "pubsec_v4": pubsec_v4,
}


def make(name):
    if name.endswith("_broken"):
        return broken(make(name[:-len("_broken")]))
    return MAKERS[name]()


if __name__ == "__main__":
    data = make(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(bytes(data))
