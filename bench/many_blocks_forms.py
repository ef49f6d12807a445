#!/usr/bin/python3
"""Forms with many text fields on a page, made with ReportLab, for the
benchmarks of many Blocks on a page.

    many_blocks_forms.py OUT.pdf FIELDS-PER-PAGE [PAGES] [--blocks]

The fields stand in a grid (56 x 12 points each), the page as large as the
grid needs; field k (from 1, over all pages) is named "f<k>" and shows the
default value "d<k>" in Helvetica 8.  Without --blocks the file is the
ReportLab AcroForm as it is (for the forms plug-in to convert).  With
--blocks every field gets its Text Block as the block plug-in stores a
converted field: /PieceInfo /Kestro (an object of its own) /Private with
/Version and /Blocks, each Block dictionary an object of its own, the
Blocks in field order; the fields stay.  Prints the number of fields.
"""
import math
import sys

FIELD_W, FIELD_H, GAP, MARGIN = 56, 12, 4, 20


def grid(n):
    cols = max(1, round(math.sqrt(n / 3)))
    rows = math.ceil(n / cols)
    width = 2 * MARGIN + cols * (FIELD_W + GAP)
    height = 2 * MARGIN + rows * (FIELD_H + GAP)
    return cols, width, height


def field_rect(i, cols, height):
    col, row = i % cols, i // cols
    x = MARGIN + col * (FIELD_W + GAP)
    y = height - MARGIN - (row + 1) * (FIELD_H + GAP)
    return x, y, x + FIELD_W, y + FIELD_H


def make_form(out, per_page, pages):
    from reportlab.pdfgen import canvas
    cols, width, height = grid(per_page)
    c = canvas.Canvas(out, pagesize=(width, height))
    k = 0
    for _ in range(pages):
        for i in range(per_page):
            k += 1
            x1, y1, x2, y2 = field_rect(i, cols, height)
            c.acroForm.textfield(name='f%d' % k, value='d%d' % k, x=x1, y=y1,
                                 width=x2 - x1, height=y2 - y1, fontName='Helvetica',
                                 fontSize=8, borderWidth=0, forceBorder=False)
        c.showPage()
    c.save()


def add_blocks(path, per_page):
    import pikepdf
    cols, _, height = grid(per_page)
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    k = 0
    for pageno, page in enumerate(pdf.pages):
        blocks = pikepdf.Dictionary()
        widgets = list(page.obj.get('/Annots', []))
        for i in range(per_page):
            k += 1
            x1, y1, x2, y2 = field_rect(i, cols, height)
            name = 'f%d' % k
            block = pikepdf.Dictionary(
                Type=pikepdf.Name.Block, Name=pikepdf.Name('/' + name), ID=k - 1,
                Subtype=pikepdf.Name.Text, Rect=[x1, y1, x2, y2],
                Custom=pikepdf.Dictionary({
                    '/Kestro:field:name': pikepdf.String(name),
                    '/Kestro:field:pagenumber': pikepdf.String(str(pageno + 1)),
                    '/Kestro:field:type': pikepdf.String('textfield')}),
                backgroundcolor=[pikepdf.Name.DeviceRGB, [0.8, 0.8, 1]],
                fillcolor=[pikepdf.Name.DeviceRGB, [0.1, 0.1, 0.1]],
                defaulttext=pikepdf.String(b'\xfe\xff' + ('d%d' % k).encode('utf-16-be')),
                fitmethod=pikepdf.Name.nofit, fontname=pikepdf.String('Helvetica'),
                fontsize=8, position=[0, 50])
            if i < len(widgets):
                block.AcroForm = widgets[i]
                block.AcroForm_Flags = 4
            blocks[pikepdf.Name('/' + name)] = pdf.make_indirect(block)
        private = pikepdf.Dictionary(Version=9, PluginVersion=pikepdf.String('4.6p3'),
                                     Blocks=blocks)
        kestro = pdf.make_indirect(pikepdf.Dictionary(
            LastModified=pikepdf.String('D:20270101000000Z'), Private=private))
        page.obj.PieceInfo = pikepdf.Dictionary(Kestro=kestro)
    pdf.save(path)


def main(argv):
    args = [a for a in argv[1:] if a != '--blocks']
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    out, per_page = args[0], int(args[1])
    pages = int(args[2]) if len(args) == 3 else 1
    make_form(out, per_page, pages)
    if '--blocks' in argv:
        add_blocks(out, per_page)
    print(per_page * pages)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
