#!/usr/bin/env python3
"""Unicode values of the glyphs of a core-font AFM file, as fontTools' glyph
list reads their names, one glyph per line: "NAME HEX" (HEX empty for a
name the list does not know, several values joined by '+').

usage: agl_reference.py FONTNAME
"""
import sys
import zipfile

from fontTools import agl

JAR = "/usr/share/java/pdfbox2.jar"


def main():
    font = sys.argv[1]
    text = zipfile.ZipFile(JAR).read("org/apache/pdfbox/resources/afm/%s.afm" % font)
    for line in text.decode("latin-1").splitlines():
        if not line.startswith("C "):
            continue
        name = line.split(" N ")[1].split(";")[0].strip()
        chars = agl.toUnicode(name, isZapfDingbats=(font == "ZapfDingbats"))
        print(name, "+".join("%04X" % ord(c) for c in chars))


if __name__ == "__main__":
    main()
