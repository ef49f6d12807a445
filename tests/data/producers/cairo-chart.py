#!/usr/bin/python3
"""A two-page chart drawn with cairo's PDF surface (python3-cairo)."""
import sys
import cairo
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
c.set_font_size(14)
c.move_to(20, 24)
c.show_text("Orders per branch")
for i, h in enumerate([60, 110, 85, 140]):
    c.set_source_rgb(0.1 + 0.2 * i, 0.4, 0.8 - 0.15 * i)
    c.rectangle(30 + 60 * i, 180 - h, 40, h)
    c.fill()
c.set_source_rgba(1, 0, 0, 0.5)
c.arc(220, 80, 40, 0, 6.2832)
c.fill()
c.show_page()
g = cairo.LinearGradient(0, 0, 300, 0)
g.add_color_stop_rgb(0, 1, 1, 0)
g.add_color_stop_rgb(1, 0, 0.5, 1)
c.set_source(g)
c.rectangle(10, 10, 280, 180)
c.fill()
c.set_source_rgb(0, 0, 0)
c.move_to(20, 100)
c.show_text("Second page: a gradient")
c.show_page()
s.finish()
