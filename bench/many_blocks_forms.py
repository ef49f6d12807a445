#!/usr/bin/python3
"""Forms with many text fields on a page, made with ReportLab, for the
benchmarks of many Blocks on a page.

    many_blocks_forms.py OUT.pdf FIELDS-PER-PAGE [PAGES]

The fields stand in a grid (56 x 12 points each), the page as large as the
grid needs; field k (from 1, over all pages) is named "f<k>" and shows the
default value "d<k>" in Helvetica 8.  Prints the number of fields.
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


def main(argv):
    args = argv[1:]
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    out, per_page = args[0], int(args[1])
    pages = int(args[2]) if len(args) == 3 else 1
    make_form(out, per_page, pages)
    print(per_page * pages)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
