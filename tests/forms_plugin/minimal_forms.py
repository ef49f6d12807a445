"""Minimal AcroForms of the constructs that forms made elsewhere hold, one
form per kind, written byte by byte:

    python3 minimal_forms.py fonts OUT.pdf   fonts the form names in /DR
    python3 minimal_forms.py turned OUT.pdf  pages turned by /Rotate, fields
                                             turned by /MK /R, each /Q, and
                                             automatic font sizes
    python3 minimal_forms.py names OUT.pdf   field names, descriptions and
                                             default values in PDFDocEncoding,
                                             UTF-16 beyond the BMP, and names
                                             holding # and delimiters
    python3 minimal_forms.py core OUT.pdf    values beyond StandardEncoding in
                                             the core fonts
    python3 minimal_forms.py borders OUT.pdf borders of no width, thin, wide
                                             and unsaid
    python3 minimal_forms.py empty OUT.pdf   pages whose contents are empty, as
                                             they stand or once decoded

Every field is a text field merged with its one widget and has a default
value.  The fields of each form, with what the conversion should make of
them, are printed as JSON lines on standard output (one object per field:
page, name, block (the name of its Block), rect, q, rotate, r, turn (of
its text as the page shows it), multiline, value, tu, and for some the
font and size that the Block must name, and its linewidth)."""
import base64
import json
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jov"))
import pdfmake  # noqa: E402

PDFDOC_HIGH = [0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A,
               0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01,
               0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161,
               0x017E]


def pdfdoc_text(data):
    """The text of PDFDocEncoding bytes (the bytes this file uses)."""
    out = ""
    for c in data:
        if 0x80 <= c <= 0x9E:
            out += chr(PDFDOC_HIGH[c - 0x80])
        elif c == 0xA0:
            out += "\u20ac"
        else:
            out += chr(c)
    return out


def literal(data):
    """A PDF literal string of bytes, escaped where it must be."""
    out = b"("
    for c in data:
        if c in b"()\\":
            out += b"\\" + bytes([c])
        elif c < 0x20 or c > 0x7E:
            out += b"\\%03o" % c
        else:
            out += bytes([c])
    return out + b")"


def utf16(text):
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


class Text:
    """A field text given as PDF string bytes; .pdf is the string object,
    .text what it says."""

    def __init__(self, text, encoding="pdfdoc"):
        if encoding == "utf16":
            self.pdf, self.text = utf16(text), text
        else:
            data = text if isinstance(text, bytes) else text.encode("latin-1")
            self.pdf, self.text = literal(data), pdfdoc_text(data)


def t(value):
    return value if isinstance(value, Text) else Text(value)


class Form:
    def __init__(self):
        self.pages = []      # [rotate, [field]]
        self.fonts = {}      # resource name -> font dictionary body (objects made on writing)
        self.extra = []      # bodies of further objects, referenced as "@k"

    def page(self, rotate=0, contents=None):
        """contents: the body of the page's content stream; by default a
        thin frame around the page."""
        self.pages.append([rotate, [], contents])

    def field(self, name, rect, value, da="/Helv 10 Tf 0 g", q=0, r=0, multiline=False, tu=None,
              expect=None, mk="", extra=""):
        """mk: more entries of /MK; extra: more entries of the widget."""
        self.pages[-1][1].append(dict(name=t(name), rect=rect, value=t(value), da=da, q=q, r=r,
                                      multiline=multiline, tu=t(tu) if tu is not None else None,
                                      expect=expect or {}, mk=mk, extra=extra))

    def write(self, path):
        doc = pdfmake.Doc()
        n = [3]

        def new():
            n[0] += 1
            return n[0]

        font_refs = {}
        fonts = dict(self.fonts)
        fonts.setdefault("Helv", HELVETICA)
        for key, body in fonts.items():
            parts = body if isinstance(body, list) else [body]
            numbers = [new() for _ in parts]
            for num, part in zip(numbers, parts):
                for k, m in enumerate(numbers):
                    part = part.replace("@%d" % k, "%d 0 R" % m)
                doc.add(num, part)
            font_refs[key] = numbers[0]
        page_numbers, field_numbers, lines = [], [], []
        for index, (rotate, fields, contents) in enumerate(self.pages):
            p = new()
            page_numbers.append(p)
            widgets = []
            for f in fields:
                w = new()
                widgets.append(w)
                field_numbers.append(w)
                x0, y0, x1, y1 = f["rect"]
                # The field's normal appearance: its frame.
                ap = new()
                doc.add(ap, pdfmake.stream("0.5 w 0.5 0.5 %g %g re S" % (abs(x1 - x0) - 1, abs(y1 - y0) - 1),
                                           "/Type/XObject/Subtype/Form/BBox[0 0 %g %g]" % (abs(x1 - x0), abs(y1 - y0))))
                ff = 4096 if f["multiline"] else 0
                body = (b"<</Type/Annot/Subtype/Widget/FT/Tx/Ff %d/F 4/P %d 0 R/T " % (ff, p) +
                        f["name"].pdf + b"/Rect[%g %g %g %g]/DA(" % (x0, y0, x1, y1) +
                        f["da"].encode() + b")/Q %d/MK<</R %d%s>>/AP<</N %d 0 R>>/V " %
                        (f["q"], f["r"], f["mk"].encode(), ap) + f["value"].pdf + b"/DV " + f["value"].pdf +
                        f["extra"].encode())
                if f["tu"] is not None:
                    body += b"/TU " + f["tu"].pdf
                doc.add(w, body + b">>")
                block = f["name"].text
                for c in "[]/":
                    block = block.replace(c, "_")
                turn = ["north", "west", "south", "east"][(f["r"] - rotate) % 360 // 90]
                line = dict(page=index, name=f["name"].text, block=block, rect=f["rect"], q=f["q"], rotate=rotate,
                            r=f["r"], turn=turn, multiline=f["multiline"], value=f["value"].text,
                            tu=f["tu"].text if f["tu"] is not None else "")
                line.update(f["expect"])
                lines.append(line)
            doc.add(p, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate %d/Annots[%s]"
                       "/Contents %d 0 R>>" % (rotate, " ".join("%d 0 R" % w for w in widgets), new()))
            # A thin frame around the page, so that its contents are not empty.
            doc.add(n[0], contents if contents is not None else pdfmake.stream("0.9 G 0.5 w 10 10 592 772 re S"))
        fonts = "".join("/%s %d 0 R" % (k, v) for k, v in font_refs.items())
        doc.add(1, "<</Type/Catalog/Pages 2 0 R/AcroForm 3 0 R>>")
        doc.add(2, "<</Type/Pages/Kids[%s]/Count %d>>" % (" ".join("%d 0 R" % p for p in page_numbers),
                                                          len(page_numbers)))
        doc.add(3, "<</Fields[%s]/DA(/Helv 0 Tf 0 g)/DR<</Font<<%s>>>>>>" %
                (" ".join("%d 0 R" % w for w in field_numbers), fonts))
        doc.section("classic", root=1)
        with open(path, "wb") as out:
            out.write(doc.data)
        for line in lines:
            print(json.dumps(line, ensure_ascii=False))


def simple_font(base, flags, subtype="TrueType"):
    return ["<</Type/Font/Subtype/%s/BaseFont/%s/FirstChar 32/LastChar 32/Widths[278]"
            "/Encoding/WinAnsiEncoding/FontDescriptor @1>>" % (subtype, base),
            "<</Type/FontDescriptor/FontName/%s/Flags %d/FontBBox[-200 -250 1200 950]/ItalicAngle 0"
            "/Ascent 905/Descent -212/CapHeight 716/StemV 80>>" % (base, flags)]


def cid_font(base, encoding, ordering):
    info = "/CIDSystemInfo<</Registry(Adobe)/Ordering(%s)/Supplement 2>>" % ordering if ordering else ""
    return ["<</Type/Font/Subtype/Type0/BaseFont/%s/Encoding/%s/DescendantFonts[@1]>>" % (base, encoding),
            "<</Type/Font/Subtype/CIDFontType0/BaseFont/%s%s/DW 1000/FontDescriptor @2>>" % (base, info),
            "<</Type/FontDescriptor/FontName/%s/Flags 6/FontBBox[-200 -300 1200 1000]/ItalicAngle 0"
            "/Ascent 880/Descent -120/CapHeight 742/StemV 80>>" % base]


HELVETICA = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"

# (resource name, font dictionary or None for a resource /DR lacks, the
# font the Block must name)
FONTS = [
    ("Helv", HELVETICA, "Helvetica"),
    ("ArialMT", simple_font("ArialMT", 32), "LiberationSans"),
    ("ArialBd", simple_font("Arial-BoldMT", 32 + 262144), "LiberationSans-Bold"),
    ("ArialComma", simple_font("Arial,Bold", 32), "LiberationSans-Bold"),
    ("Arial", simple_font("Arial", 32), "LiberationSans"),
    ("CourNew", simple_font("CourierNewPSMT", 33), "LiberationMono"),
    ("TimesNR", simple_font("TimesNewRomanPSMT", 34), "LiberationSerif"),
    ("TimesBI", simple_font("TimesNewRomanPS-BoldItalicMT", 34 + 64), "LiberationSerif-BoldItalic"),
    ("Segoe", simple_font("SegoeUI", 32), "Helvetica"),
    ("HelvLT", simple_font("HelveticaLTStd-Bold", 32, "Type1"), "Helvetica-Bold"),
    ("NeueBd", simple_font("HelveticaNeueLTStd-Bd", 32, "Type1"), "Helvetica-Bold"),
    ("Myriad", simple_font("MyriadPro-Regular", 32, "Type1"), "Helvetica"),
    ("MinionIt", simple_font("MinionPro-It", 34 + 64, "Type1"), "Times-Italic"),
    ("Gothic", simple_font("LetterGothicStd-Bold", 33, "Type1"), "Courier-Bold"),
    ("Frutiger", simple_font("FrutigerLTStd-Roman", 32 + 262144 + 64, "Type1"), "Helvetica-BoldOblique"),
    ("KozMin", cid_font("KozMinPr6N-Regular", "UniJIS-UCS2-H", "Japan1"), "KozMinProVI-Regular"),
    ("SimSun", cid_font("SimSun", "UniGB-UCS2-H", None), "AdobeSongStd-Light"),
    ("DejaVu", simple_font("DejaVuSans", 32), "DejaVuSans"),
    ("Subset", simple_font("ABCDEF+LiberationSerif-Bold", 34 + 262144), "LiberationSerif-Bold"),
    ("F1", None, "Helvetica"),
    ("dummy__noop", None, "Helvetica"),
]


def fonts_form():
    form = Form()
    form.page()
    for i, (key, body, font) in enumerate(FONTS):
        if body is not None:
            form.fonts[key] = body
        column, row = i % 2, i // 2
        x, y = 40 + column * 280, 740 - row * 34
        form.field("font%02d" % i, [x, y, x + 250, y + 24], "Value%02d" % i, da="/%s 11 Tf 0 g" % key,
                   expect=dict(font=font))
    return form


# Fields turned on their pages: (page rotation, /MK /R, /Q); the text runs
# along the longer side of the field's rectangle as shown.
TURNS = [(0, r, q) for r in (0, 90, 180, 270) for q in (0, 1, 2)] + \
        [(p, r, q) for p in (90, 180, 270) for r in (0, p) for q in (0, 1, 2)]


def turned_form():
    form = Form()
    for rotate in (0, 90, 180, 270):
        form.page(rotate)
        along_x = [(r, q) for p, r, q in TURNS if p == rotate and r % 180 == 0]
        along_y = [(r, q) for p, r, q in TURNS if p == rotate and r % 180 == 90]
        for k, (r, q) in enumerate(along_x):
            y = 720 - k * 40
            form.field("p%dr%dq%d" % (rotate, r, q), [60, y, 300, y + 22], "Val%d%d%d" % (rotate // 90, r // 90, q),
                       q=q, r=r)
        for k, (r, q) in enumerate(along_y):
            x = 340 + k * 40
            form.field("p%dr%dq%d" % (rotate, r, q), [x, 420, x + 22, 660], "Val%d%d%d" % (rotate // 90, r // 90, q),
                       q=q, r=r)
        # Automatic font size, by the field's own turn: a field 22 across
        # and 240 along, upright and turned against its page.
        for k, r in enumerate(sorted({0, rotate})):
            x = 60 + k * 120
            if r % 180 == 0:
                rect = [x, 60, x + 240, 82] if k == 0 else [x + 120, 100, x + 360, 122]
            else:
                rect = [x, 140, x + 22, 380]
            form.field("auto%dr%d" % (rotate, r), rect, "Au%d%d" % (rotate // 90, r // 90), da="/Helv 0 Tf 0 g",
                       r=r, expect=dict(size="14.7"))
    # A tall multi-line field of automatic size.
    form.page(0)
    form.field("tallnotes", [60, 200, 300, 570], "X4", da="/Helv 0 Tf 0 g", multiline=True,
               expect=dict(size="12"))
    return form


def names_form():
    form = Form()
    # A font that holds every character of the values.
    form.fonts["DejaVu"] = simple_font("DejaVuSans", 32)
    form.page()
    fields = [
        (b"pr\xe9nom", b"R\xe9initialiser", "\xe4\xf6\xfc"),
        (b"spouse\x90s name", b"Your spouse\x90s name", "Anna"),
        (bytes(range(0x80, 0x9F)), bytes(range(0xA1, 0xAD)) + bytes(range(0xAE, 0x100)), "High"),
        (Text("First Name \U0001F680", "utf16"), Text("Rocket \U0001F680 name", "utf16"), Text("G\xf6", "utf16")),
        (b"topmostSubform[0].Page1[0].#subform[0].TextField1[0]", b"Designer name", "Sub"),
        (b"x#20y", b"Name with #20", "Hash"),
        (b"first name (50%) <a>", b"Spaces and delimiters", "Delim"),
    ]
    for i, (name, tu, dv) in enumerate(fields):
        y = 720 - i * 40
        form.field(name if isinstance(name, Text) else Text(name), [60, y, 400, y + 22],
                   dv if isinstance(dv, Text) else Text(dv.encode("latin-1")),
                   da="/DejaVu 10 Tf 0 g", tu=tu if isinstance(tu, Text) else Text(tu))
    return form


CORE = "<</Type/Font/Subtype/Type1/BaseFont/%s/Encoding/WinAnsiEncoding>>"


def core_form():
    """Default values with letters that StandardEncoding lacks, in core
    fonts: PDFDocEncoding and UTF-16."""
    form = Form()
    form.fonts["TiRo"] = CORE % "Times-Roman"
    form.fonts["Cour"] = CORE % "Courier-Bold"
    form.page()
    values = [("/Helv", b"G\xf6"), ("/Helv", b"\xe4\xf6\xfc\xdf"), ("/TiRo", b"\xc4gypten"),
              ("/Cour", b"spouse\x90s"), ("/Helv", b"\xa020"), ("/TiRo", b"R\xe9initialiser"),
              ("/Helv", Text("Gr\xf6\xdfe", "utf16"))]
    fonts = {"/Helv": "Helvetica", "/TiRo": "Times-Roman", "/Cour": "Courier-Bold"}
    for i, (font, value) in enumerate(values):
        y = 720 - i * 40
        form.field("core%d" % i, [60, y, 400, y + 22], value if isinstance(value, Text) else Text(value),
                   da="%s 12 Tf 0 g" % font, expect=dict(font=fonts[font]))
    return form


# (widget entries, /MK /BC, the Block's linewidth: "none" for no border,
# "default" for a border of the default width 1, which goes unwritten)
BORDERS = [
    ("/Border[0 0 0]", "/BC[1 0 0]", "none"),
    ("/BS<</W 0/S/S>>", "/BC[0 0 1]", "none"),
    ("/BS<</W 0>>/Border[0 0 1]", "/BC[0.5]", "none"),
    ("/BS<</W 2/S/S>>", "/BC[0 0.5 0]", "2"),
    ("/Border[0 0 3]", "/BC[0 0 0 1]", "3"),
    ("/BS<</W 0.3>>", "/BC[1 0 1]", "default"),
    ("", "/BC[0 0 1]", "default"),
]


def borders_form():
    form = Form()
    form.page()
    for i, (entries, bc, width) in enumerate(BORDERS):
        y = 720 - i * 40
        form.field("border%d" % i, [60, y, 400, y + 22], "Bordered%d" % i, mk=bc, extra=entries,
                   expect=dict(linewidth=width))
    return form


def empty_form():
    """Pages whose contents are an empty stream, or streams whose filters
    decode to nothing."""
    form = Form()
    nothing = base64.a85encode(zlib.compress(b"")) + b"~>"
    for i, contents in enumerate([pdfmake.stream(""), pdfmake.stream(">", "/Filter/ASCIIHexDecode"),
                                  pdfmake.stream(nothing, "/Filter[/ASCII85Decode/FlateDecode]")]):
        form.page(contents=contents)
        form.field("empty%d" % i, [60, 700, 400, 722], "Empty%d" % i)
    return form


if __name__ == "__main__":
    kinds = {"fonts": fonts_form, "turned": turned_form, "names": names_form, "core": core_form,
             "borders": borders_form, "empty": empty_form}
    kinds[sys.argv[1]]().write(sys.argv[2])
