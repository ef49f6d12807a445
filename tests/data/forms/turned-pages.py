# Pages turned by 0, 90, 180 and 270 degrees with text fields turned along
# with the page (/MK /R equal to /Rotate) and not (/MK /R 0), and upright
# pages with turned fields, in every alignment; some of automatic size, some
# on grounds in grey, RGB and CMYK with black text ("0 g").
# Written directly, then rewritten by qpdf:
#   python3 turned-pages.py raw.pdf && qpdf raw.pdf turned-pages.pdf
import sys

W, H = 612, 792
# Per page: its /Rotate and its fields (name, /MK /R, /Q, font size, multi-line).
PAGES = [
    (0, [('up_r90_left', 90, 0, 11, False), ('up_r180_centre', 180, 1, 11, False),
         ('up_r270_right', 270, 2, 11, False), ('up_r90_auto', 90, 1, 0, False)]),
    (90, [('p90_flat_left', 0, 0, 11, False), ('p90_flat_centre', 0, 1, 11, False),
          ('p90_flat_right', 0, 2, 11, False), ('p90_flat_auto', 0, 0, 0, False),
          ('p90_along_left', 90, 0, 11, False), ('p90_along_centre', 90, 1, 11, False),
          ('p90_along_right', 90, 2, 11, False), ('p90_along_auto', 90, 2, 0, False)]),
    (180, [('p180_flat_left', 0, 0, 11, False), ('p180_flat_right', 0, 2, 11, False),
           ('p180_along_left', 180, 0, 11, False), ('p180_along_centre', 180, 1, 11, False),
           ('p180_along_right', 180, 2, 0, False)]),
    (270, [('p270_flat_left', 0, 0, 11, False), ('p270_flat_centre', 0, 1, 11, False),
           ('p270_flat_right', 0, 2, 0, False), ('p270_along_left', 270, 0, 11, False),
           ('p270_along_centre', 270, 1, 11, False), ('p270_along_right', 270, 2, 11, False),
           ('p270_along_notes', 270, 0, 0, True)]),
]


GROUNDS = [None, '0.85', '1 1 0.75', '0 0 0.2 0']


def rect_for(index, turn, multiline):
    """The widget rectangle in default user space: 170 x 24 along the
    field's own text direction (100 deep for multi-line), one per cell of a
    grid of three by three."""
    length, depth = 170, 100 if multiline else 24
    x, y = 40 + (index % 3) * 190, 540 - (index // 3) * 240
    if turn in (90, 270):
        return [x, y, x + depth, y + length]
    return [x, y, x + length, y + depth]


objects = []


def add(body):
    objects.append(body)
    return len(objects)


def text(s):
    return '(' + s.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)') + ')'


catalog = add(None)
pages_obj = add(None)
helv = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>')
fields, kids = [], []
for rotate, specs in PAGES:
    page = add(None)
    kids.append(page)
    annots, ops = [], ['0.5 G 0.5 w']
    for i, (name, turn, q, size, multiline) in enumerate(specs):
        r = rect_for(i, turn, multiline)
        ops.append('%g %g %g %g re S' % (r[0], r[1], r[2] - r[0], r[3] - r[1]))
        ops.append('BT /F1 7 Tf %g %g Td %s Tj ET' % (r[0], r[3] + 3, text(name)))
        flags = ' /Ff 4096' if multiline else ''
        ground = GROUNDS[i % len(GROUNDS)]
        mk = (' /R %d' % turn if turn else '') + (' /BG [%s]' % ground if ground else '')
        mk = ' /MK <<%s >>' % mk if mk else ''
        widget = add('<< /Type /Annot /Subtype /Widget /FT /Tx /T %s /TU %s /Rect [%s] /F 4 /P %d'
                     ' /DA (/Helv %g Tf 0 g) /Q %d%s%s >>'
                     % (text(name), text('turned %d on a page turned %d' % (turn, rotate)),
                        ' '.join('%g' % v for v in r), page, size, q, mk, flags))
        annots.append(widget)
        fields.append(widget)
    content = '\n'.join(ops).encode('latin-1')
    stream = add(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
    objects[page - 1] = ('<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Rotate %d /Contents %d 0 R'
                         ' /Resources << /Font << /F1 %d 0 R >> >> /Annots [%s] >>'
                         % (pages_obj, W, H, rotate, stream, helv, ' '.join('%d 0 R' % a for a in annots)))
objects[pages_obj - 1] = '<< /Type /Pages /Count %d /Kids [%s] >>' % (
    len(kids), ' '.join('%d 0 R' % k for k in kids))
objects[catalog - 1] = ('<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%s] /NeedAppearances true'
                        ' /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv %d 0 R >> >> >> >>'
                        % (pages_obj, ' '.join('%d 0 R' % f for f in fields), helv))

out = bytearray(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
offsets = []
for n, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b'%d 0 obj\n' % n + (body if isinstance(body, bytes) else body.encode('latin-1')) + b'\nendobj\n'
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
out += b'trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, catalog, xref)
with open(sys.argv[1], 'wb') as f:
    f.write(out)
