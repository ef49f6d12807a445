#!/usr/bin/python3
"""Writes one of the small files of the imported-page tests:
  make_pages.py NAME OUT
Names:
  onearr      /Contents [4 0 R], one plain stream
  indarr      /Contents 6 0 R, object 6 the array [4 0 R]
  split       /Contents of two Flate streams, cut in the middle of a number
  empty       /Contents [] (a blank page)
  null        /Contents [null 4 0 R]
  dangling    /Contents [7 0 R 4 0 R 8 0 R 9 0 R]: 7 missing, 8 an integer,
              9 a dictionary without stream; one plain stream 4
  mixed       /Contents [4 0 R 7 0 R 6 0 R 9 0 R]: two Flate streams among
              a missing object and a dictionary without stream
  joined      /Contents of six Flate streams compressed alike and not: at
              levels 9 and 1, stored (level 0, over 64 KB: several stored
              blocks), of fixed codes, of many blocks (a long stream at
              level 6 flushed in pieces of 4 KB)
  formcrop    a page with a CropBox whose content stream is itself a Form
              XObject with another /BBox, /Matrix, /Resources, /Group, /OC
  formrotate  the same with /Rotate 90 and no CropBox
  dupkeys     dictionaries that give keys twice: the last value counts (the
              ExtGState and the dictionary of them, a colour space dictionary
              of 40 entries, marked-content properties with strings and a reference
              in the entries given again), the first values would draw
              otherwise
  count       /Count 3 in a tree of one page
  countdeep   /Count 3 at the root, a /Pages kid with /Count 2 holding one
              page, then a page
  nobox       MediaBox [0 0 0 0]
  nobox_inh   MediaBox [0 0 0 0] on a page whose /Pages parent gives
              [0 0 300 200]
  crop0       MediaBox [0 0 800 600], CropBox [0 0 0 0]
  crop_flat   the same with a CropBox of no height [0 300 800 300]
  crop_thin   the same with a CropBox of no width [400 0 400 600]
  crop_inh    CropBox [0 0 0 0] on a page whose /Pages parent gives
              [100 100 700 500]
  pred_cols1  a Flate image 4 pixels wide whose rows were written with
              the PNG Sub predictor, its /DecodeParms saying /Predictor 15
              /Columns 1
  pred_nocols the same without /Columns
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfmake import Doc, flate, stream  # noqa: E402

DRAW = "0 0 1 rg 20 20 100 50 re f 1 0 0 rg 50 40 60 30 re f BT /F1 18 Tf 30 60 Td (Hello) Tj ET"
FONT = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"
RES = "<</Font<</F1 5 0 R>>>>"


def page_doc(contents, objects, page_extra="", media="[0 0 200 100]", resources=RES):
    """Catalog 1, pages 2, page 3 with the given /Contents, font 5."""
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox%s/Resources%s/Contents %s%s>>" %
            (media, resources, contents, page_extra))
    doc.add(5, FONT)
    for n, body in sorted(objects.items()):
        doc.add(n, body)
    return doc


def form_content(page_extra):
    # the page draws all of its box; the stream's own /BBox and /Matrix
    # would clip it to a corner and double it
    draw = ("/GS1 gs 0 0 1 rg 0 0 200 100 re f 1 0 0 rg 20 20 60 30 re f "
            "BT /F1 18 Tf 30 60 Td (Hello) Tj ET")
    objs = {
        4: flate(draw, "/Type/XObject/Subtype/Form/FormType 1/BBox[0 0 20 20]"
                       "/Matrix[2 0 0 2 0 0]/Resources<</Font<</F1 6 0 R>>>>"
                       "/Group<</S/Transparency/I true/K true>>/OC 7 0 R"),
        6: "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
        7: "<</Type/OCG/Name(hidden)>>",
        8: "<</Type/ExtGState/CA 1/ca 1>>",
    }
    return page_doc("4 0 R", objs, page_extra,
                    resources="<</Font<</F1 5 0 R>>/ExtGState<</GS1 8 0 R>>>>")


def zlib_with(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, piece=0):
    """data compressed at level, in blocks of piece bytes when given"""
    c = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
    out = b""
    step = piece or len(data) or 1
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step])
        if piece:
            out += c.flush(zlib.Z_FULL_FLUSH)
    return out + c.flush()


def joined_doc():
    fill = "".join("%% line %d of the long stream\n" % i for i in range(3000))
    parts = [
        zlib_with(b"0 0 1 rg 20 20 100 50 re f", 9),
        zlib_with((fill + "% stored\n").encode() * 2, 0),
        zlib_with(b"1 0 0 rg 50 40 60 30 re f", 1, zlib.Z_FIXED),
        zlib_with((fill + "0 1 0 rg 10 10 20 20 re f").encode(), 6, piece=4096),
        zlib_with(b"BT /F1 18 Tf 30 60 Td (Hello) Tj ET", 1),
        zlib_with(b"q 0.5 g 150 70 30 20 re f Q", 9),
    ]
    objs = {10 + i: stream(d, "/Filter/FlateDecode") for i, d in enumerate(parts)}
    return page_doc("[%s]" % " ".join("%d 0 R" % n for n in sorted(objs)), objs)


def dupkeys():
    draw = ("/GS1 gs /CS1 cs 1 0 0 sc 20 20 100 50 re f "
            "BT /F1 18 Tf 30 60 Td (Hello) Tj ET")
    spaces = ["/S%d/DeviceGray" % i for i in range(38)]
    objs = {
        4: flate(draw),
        # the first /ca would make the fill transparent, the first /Type
        # is no ExtGState
        6: "<</Type/Font/ca 0.1/CA 1/Type/ExtGState/ca 1/ca 1.0>>",
        # referred to only by entries given again
        7: "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
        9: "<</Type/ExtGState/ca 0.25>>",
        # 40 entries, /CS1 twice: gray first, then RGB
        8: "<<%s/CS1/DeviceGray%s/CS1/DeviceRGB>>" % ("".join(spaces[:19]),
                                                     "".join(spaces[19:])),
    }
    # strings and a reference in entries given again
    props = ("<</MC0<</Name(first \\(cut\\))/Misc[(a) 7 0 R]/Name(second \\(kept\\))"
             "/Misc 12/Lang(x)>>>>")
    res = ("<</Font<</F1 5 0 R>>/ExtGState<</GS1 9 0 R/GS1 6 0 R>>/ColorSpace 8 0 R"
           "/Properties%s>>" % props)
    return page_doc("4 0 R", objs, resources=res)


def count_doc(deep):
    body = stream("0 0 1 rg 20 20 100 50 re f")
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    if deep:
        doc.add(2, "<</Type/Pages/Kids[6 0 R 7 0 R]/Count 3>>")
        doc.add(6, "<</Type/Pages/Parent 2 0 R/Kids[3 0 R]/Count 2>>")
        doc.add(3, "<</Type/Page/Parent 6 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>")
        doc.add(7, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 200]/Contents 8 0 R>>")
        doc.add(8, stream("1 0 0 rg 10 10 50 150 re f"))
    else:
        doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 3>>")
        doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>")
    doc.add(4, body)
    return doc


def nobox_doc(inherited):
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1%s>>" %
            ("/MediaBox[0 0 300 200]" if inherited else ""))
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 0 0]/Contents 4 0 R>>")
    doc.add(4, stream("0 0 1 rg 20 20 100 50 re f"))
    return doc


def crop_doc(crop, inherited=False):
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1%s>>" %
            ("/CropBox[100 100 700 500]" if inherited else ""))
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 800 600]/CropBox%s/Contents 4 0 R>>" %
            crop)
    doc.add(4, stream("0 0 1 rg 50 50 700 500 re f 1 0 0 rg 300 200 200 200 re f"))
    return doc


def predictor_doc(parms):
    """a 4 x 4 RGB image of bright colours, each row Sub-filtered"""
    rows = b""
    for y in range(4):
        pixels = [(200, 40 + 50 * x, 60 * y + 10) for x in range(4)]
        raw = b"".join(bytes(p) for p in pixels)
        rows += b"\x01" + bytes((raw[i] - (raw[i - 3] if i >= 3 else 0)) & 0xFF
                                for i in range(len(raw)))
    image = (b"<</Type/XObject/Subtype/Image/Width 4/Height 4/ColorSpace/DeviceRGB"
             b"/BitsPerComponent 8/Filter/FlateDecode/DecodeParms%s/Length %d>>\nstream\n" %
             (parms.encode(), len(zlib.compress(rows)))) + zlib.compress(rows) + b"\nendstream"
    return page_doc("4 0 R", {4: stream("q 160 0 0 80 20 10 cm /Im1 Do Q"), 6: image},
                    resources="<</XObject<</Im1 6 0 R>>>>")


def build(name):
    cut = DRAW.index("100") + 2   # "... 10" | "0 50 re f ..."
    if name == "onearr":
        return page_doc("[4 0 R]", {4: stream(DRAW + "\n% copied as it stands")})
    if name == "indarr":
        return page_doc("6 0 R", {4: flate(DRAW), 6: "[4 0 R]"})
    if name == "split":
        return page_doc("[4 0 R 6 0 R]", {4: flate(DRAW[:cut]), 6: flate(DRAW[cut:])})
    if name == "empty":
        return page_doc("[]", {})
    if name == "null":
        return page_doc("[null 4 0 R]", {4: flate(DRAW)})
    if name == "dangling":
        return page_doc("[7 0 R 4 0 R 8 0 R 9 0 R]",
                        {4: stream(DRAW + "\n% copied as it stands"), 8: "12",
                         9: "<</Length 3>>"})
    if name == "mixed":
        return page_doc("[4 0 R 7 0 R 6 0 R 9 0 R]",
                        {4: flate(DRAW[:cut]), 6: flate(DRAW[cut:]), 9: "<</Length 3>>"})
    if name == "joined":
        return joined_doc()
    if name == "formcrop":
        return form_content("/CropBox[10 10 190 90]")
    if name == "formrotate":
        return form_content("/Rotate 90")
    if name == "dupkeys":
        return dupkeys()
    if name == "count":
        return count_doc(False)
    if name == "countdeep":
        return count_doc(True)
    if name == "nobox":
        return nobox_doc(False)
    if name == "nobox_inh":
        return nobox_doc(True)
    if name == "crop0":
        return crop_doc("[0 0 0 0]")
    if name == "crop_flat":
        return crop_doc("[0 300 800 300]")
    if name == "crop_thin":
        return crop_doc("[400 0 400 600]")
    if name == "crop_inh":
        return crop_doc("[0 0 0 0]", inherited=True)
    if name == "pred_cols1":
        return predictor_doc("<</Predictor 15/Columns 1>>")
    if name == "pred_nocols":
        return predictor_doc("<</Predictor 15>>")
    raise SystemExit("unknown name " + name)


doc = build(sys.argv[1])
doc.section("classic")
with open(sys.argv[2], "wb") as f:
    f.write(doc.data)
