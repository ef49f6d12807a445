# Forms for the survey of forms (forms_survey.sh), in many variants:
#   python3 forms_survey_forms.py written OUT-DIR     forms written directly
#   python3 forms_survey_forms.py reportlab OUT-DIR   forms of ReportLab's AcroForm
# The written forms: pages turned 0, 90, 180, 270, fields turned along with
# the page or not, four sets of fonts (standard, Windows names, fonts nobody
# has here, a Japanese font and resources missing from /DR), every
# alignment, grounds in grey, RGB and CMYK, automatic sizes, multi-line
# fields, names in PDFDocEncoding, UTF-16 and with '#'.
import os
import sys

FONTSETS = {
    'standard': [('Helv', 'Type1', 'Helvetica', 32), ('TiRo', 'Type1', 'Times-Roman', 34),
                 ('CoBo', 'Type1', 'Courier-Bold', 262179), ('HeOb', 'Type1', 'Helvetica-Oblique', 96)],
    'windows': [('Arial', 'TrueType', 'Arial', 32), ('ArialMT', 'TrueType', 'ArialMT', 32),
                ('ArialBd', 'TrueType', 'Arial,Bold', 262176), ('ArialBdMT', 'TrueType', 'Arial-BoldMT', 262176),
                ('TNR', 'TrueType', 'TimesNewRomanPSMT', 34), ('CourNew', 'TrueType', 'CourierNewPSMT', 33),
                ('Cour', 'TrueType', 'CourierNew', 33), ('Subset', 'TrueType', 'ABCDEF+ArialMT', 32)],
    'missing': [('Myriad', 'Type1', 'MyriadPro-Regular', 32), ('Segoe', 'TrueType', 'SegoeUI', 32),
                ('HelvLT', 'Type1', 'HelveticaLTStd-Bold', 262176),
                ('Neue', 'Type1', 'HelveticaNeueLTStd-Bd', 262176)],
    'cjk': [('KozMin', 'Type0', 'KozMinPr6N-Regular', 4), ('F1', None, None, 0),
            ('dummy__noop', None, None, 0), ('Helv', 'Type1', 'Helvetica', 32)],
}
GROUNDS = [None, '0.85', '1 1 0.75', '0 0 0.2 0']
COLOURS = ['', ' 0 g', ' 0 0 1 rg', ' 0.5 0 0 rg']
# Names as bytes of PDF strings: ASCII, PDFDocEncoding (e9 is é, 90 is ’),
# '#', UTF-16 beyond the BMP.
NAMES = [b'field', b'pr\xe9nom', b'spouse\x90s', b'x#20y', b'\xfe\xff\x00N\x00o\x00t\x00e\xd8\x3d\xde\x80',
         b'Stra\xdfe', b'#subform', b'caf\xe9']
TIPS = [b'Pr\xe9nom du titulaire', b'The spouse\x90s name', b'\xfe\xff\x00\xe4\x00\xf6\x00\xfc', b'Plain tip']
DEFAULTS = [None, b'R\xe9initialiser', b'\xfe\xff\x00Z\x00o\x00\xe9', b'Default']


def pdf_string(b):
    if b.startswith(b'\xfe\xff'):
        return b'<' + b.hex().encode() + b'>'
    return b'(' + b.replace(b'\\', b'\\\\').replace(b'(', b'\\(').replace(b')', b'\\)') + b')'


class Writer:
    def __init__(self):
        self.objects = []

    def add(self, body=None):
        self.objects.append(body)
        return len(self.objects)

    def set(self, n, body):
        self.objects[n - 1] = body

    def save(self, path, root):
        out = bytearray(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
        offsets = []
        for n, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            data = body if isinstance(body, bytes) else body.encode('latin-1')
            out += b'%d 0 obj\n' % n + data + b'\nendobj\n'
        xref = len(out)
        out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(self.objects) + 1)
        out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
        out += b'trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (
            len(self.objects) + 1, root, xref)
        with open(path, 'wb') as f:
            f.write(out)


def font_object(w, subtype, base, flags):
    desc = w.add('<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [-200 -250 1200 950] /ItalicAngle 0'
                 ' /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 >>' % (base.replace(',', '#2C'), flags))
    if subtype == 'Type0':
        cid = w.add('<< /Type /Font /Subtype /CIDFontType0 /BaseFont /%s /CIDSystemInfo << /Registry (Adobe)'
                    ' /Ordering (Japan1) /Supplement 6 >> /FontDescriptor %d 0 R /DW 1000 >>' % (base, desc))
        return w.add('<< /Type /Font /Subtype /Type0 /BaseFont /%s-UniJIS-UCS2-H /Encoding /UniJIS-UCS2-H'
                     ' /DescendantFonts [%d 0 R] >>' % (base, cid))
    if base in ('Helvetica', 'Times-Roman', 'Courier-Bold', 'Helvetica-Oblique'):
        return w.add('<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>' % base)
    widths = ' '.join('600' if flags & 1 else '540' for _ in range(32, 127))
    return w.add('<< /Type /Font /Subtype /%s /BaseFont /%s /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126'
                 ' /Widths [%s] /FontDescriptor %d 0 R >>' % (subtype, base.replace(',', '#2C'), widths, desc))


def written(path, rotate, turned, fontset):
    """One page turned by rotate, 15 fields in a grid of 4 x 4 cells; turned
    fields go along with the page, on an upright page they turn by 90, 180
    and 270."""
    w = Writer()
    catalog, pages = w.add(), w.add()
    fonts = FONTSETS[fontset]
    dr = ' '.join('/%s %d 0 R' % (key, font_object(w, sub, base, flags))
                  for key, sub, base, flags in fonts if sub)
    helv = font_object(w, 'Type1', 'Helvetica', 32)
    page = w.add()
    parent = w.add()   # a field of the tree, for names under '#subform'
    fields, annots, ops, kids = [], [], ['0.5 G 0.5 w'], []
    specs = [(q, g) for q in range(3) for g in range(4)] + [(0, 0), (2, 1), (0, 2)]
    for i, (q, g) in enumerate(specs):
        auto, multiline = i in (12, 13), i == 14
        turn = (rotate or (90, 180, 270)[i % 3]) if turned else 0
        length, depth = 140, 80 if multiline else 20
        x, y = 8 + (i % 4) * 153, 590 - (i // 4) * 190
        rect = [x, y, x + depth, y + length] if turn in (90, 270) else [x, y, x + length, y + depth]
        ops.append('%g %g %g %g re S' % (rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]))
        key = fonts[i % len(fonts)][0]
        da = '/%s %g Tf%s' % (key, 0 if auto or multiline else 10, COLOURS[(i + g) % 4])
        mk = (' /R %d' % turn if turn else '') + (' /BG [%s]' % GROUNDS[g] if GROUNDS[g] else '')
        name = NAMES[i % len(NAMES)] + (b'%d' % i if not NAMES[i % len(NAMES)].startswith(b'\xfe\xff')
                                        else b'\x00' + bytes([0x30 + i % 10]))
        tip = TIPS[i % len(TIPS)]
        dflt = DEFAULTS[i % len(DEFAULTS)]
        under = name.startswith(b'#subform')
        body = (b'<< /Type /Annot /Subtype /Widget /FT /Tx /T ' + pdf_string(name) + b' /TU ' + pdf_string(tip) +
                (b' /DV ' + pdf_string(dflt) if dflt else b'') +
                (' /Rect [%s] /F 4 /P %d 0 R /DA (%s) /Q %d%s%s%s >>' % (
                    ' '.join('%g' % v for v in rect), page, da, q,
                    ' /MK <<%s >>' % mk if mk else '', ' /Ff 4096' if multiline else '',
                    ' /Parent %d 0 R' % parent if under else '')).encode('latin-1'))
        widget = w.add(body)
        annots.append(widget)
        (kids if under else fields).append(widget)
    content = '\n'.join(ops).encode('latin-1')
    stream = w.add(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
    w.set(parent, '<< /T (form1[0]) /Kids [%s] >>' % ' '.join('%d 0 R' % k for k in kids))
    fields.append(parent)
    w.set(page, '<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Rotate %d /Contents %d 0 R'
                ' /Resources << /Font << /F0 %d 0 R >> >> /Annots [%s] >>'
                % (pages, rotate, stream, helv, ' '.join('%d 0 R' % a for a in annots)))
    w.set(pages, '<< /Type /Pages /Count 1 /Kids [%d 0 R] >>' % page)
    w.set(catalog, '<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%s] /NeedAppearances true'
                   ' /DA (/Helv 0 Tf 0 g) /DR << /Font << %s >> >> >> >>'
                   % (pages, ' '.join('%d 0 R' % f for f in fields), dr))
    w.save(path, catalog)


def reportlab(out):
    from reportlab.pdfgen import canvas
    from reportlab.lib.colors import Color, CMYKColor, black, blue, white
    grounds = [None, Color(0.85, 0.85, 0.85), Color(0.8, 0.9, 1.0), CMYKColor(0, 0.1, 0.4, 0)]
    texts = [None, black, blue, CMYKColor(1, 0, 0, 0.2)]
    for fi, font in enumerate(['Helvetica', 'Times-Roman', 'Courier', 'Helvetica-Bold']):
        for gi, ground in enumerate(grounds):
            c = canvas.Canvas(os.path.join(out, 'reportlab-%d%d.pdf' % (fi, gi)), pagesize=(612, 792))
            f = c.acroForm
            y = 700
            for ti, text in enumerate(texts):
                for size in (11, 0):
                    f.textfield(name='f%d_%d' % (ti, size), tooltip='Text colour %d, size %d' % (ti, size),
                                x=100, y=y, width=260, height=22, fontName=font, fontSize=size,
                                fillColor=ground or white, textColor=text, borderWidth=1)
                    y -= 50
            f.textfield(name='notes', tooltip='Multi-line', x=100, y=y - 60, width=300, height=90,
                        fieldFlags='multiline', fontName=font, fontSize=0, fillColor=ground or white)
            c.showPage()
            c.save()


if __name__ == '__main__':
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if kind == 'reportlab':
        reportlab(out)
    else:
        for rotate in (0, 90, 180, 270):
            for turned in (False, True):
                for fontset in FONTSETS:
                    name = 'written-%d-%s-%s.pdf' % (rotate, 'turned' if turned else 'flat', fontset)
                    written(os.path.join(out, name), rotate, turned, fontset)
