# A form of text fields with backgrounds in grey, RGB and CMYK and text in
# colours, as ReportLab's AcroForm writes them: python3 reportlab-colours.py OUT
import sys
from reportlab.pdfgen import canvas
from reportlab.lib.colors import Color, CMYKColor, white, black, blue, darkred

c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))
c.setFont('Helvetica', 10)
f = c.acroForm
rows = [
    # name, tooltip, font, size, background, border, text colour
    ('grey_ground', 'Prénom, sur fond gris', 'Helvetica', 12, Color(0.8, 0.8, 0.8), black, None),
    ('rgb_ground', 'Straße, auf blauem Grund', 'Helvetica-Bold', 11, Color(0.75, 0.85, 1.0), blue, None),
    ('cmyk_ground', 'Champ en quadrichromie', 'Times-Roman', 12, CMYKColor(0.0, 0.1, 0.4, 0.0), None, None),
    ('white_ground', 'White field', 'Courier', 10, white, black, None),
    ('blue_text', 'Blue text, no ground', 'Helvetica', 12, None, blue, blue),
    ('red_on_yellow', 'Red text on yellow', 'Times-Bold', 12, Color(1.0, 1.0, 0.6), darkred, darkred),
    ('cmyk_text', 'Text in CMYK on grey', 'Helvetica', 10, Color(0.9, 0.9, 0.9), None,
     CMYKColor(1.0, 0.0, 0.0, 0.2)),
]
y = 720
for name, tip, font, size, ground, border, text in rows:
    c.drawString(50, y + 8, name)
    f.textfield(name=name, tooltip=tip, x=160, y=y, width=220, height=24, fontName=font, fontSize=size,
                fillColor=ground, borderColor=border, textColor=text, borderWidth=1 if border else 0)
    y -= 50
c.drawString(50, y + 40, 'remarks')
f.textfield(name='remarks', tooltip='Notes on a dark ground', x=160, y=y - 20, width=300, height=70,
            fieldFlags='multiline', fontName='Helvetica', fontSize=0, fillColor=Color(0.2, 0.25, 0.35),
            textColor=white)
c.showPage()
c.save()
