#!/usr/bin/python3
"""Sizes of the font programs embedded in PDF files.

usage: embedded_fonts.py file.pdf...

For every FontFile, FontFile2 or FontFile3 stream of each file one line:
the font's name, the program's bytes as stored in the file and decoded,
its glyph count, and the decoded size of each of its tables (TrueType and
OpenType programs).  Then a total per file.  The streams are read with
qpdf, the programs with fontTools.
"""
import io
import json
import os
import subprocess
import sys
import tempfile
import zlib

from fontTools.ttLib import TTFont


def programs(pdf, work):
    js = os.path.join(work, "objects.json")
    subprocess.run(["qpdf", "--json=2", "--json-stream-data=file",
                    "--json-stream-prefix=" + os.path.join(work, "s"),
                    "--decode-level=none", pdf, js], check=True)
    objs = json.load(open(js))["qpdf"][1]
    for key, o in objs.items():
        d = o.get("value")
        if not isinstance(d, dict) or d.get("/Type") != "/FontDescriptor":
            continue
        for kind in ("/FontFile", "/FontFile2", "/FontFile3"):
            ref = d.get(kind)
            if ref is None:
                continue
            stream = objs["obj:" + ref]["stream"]
            raw = open(stream["datafile"], "rb").read()
            data = raw
            if stream["dict"].get("/Filter") == "/FlateDecode":
                data = zlib.decompress(raw)
            yield d.get("/FontName", "?"), kind, len(raw), data


def describe(data):
    if data[:4] in (b"\0\1\0\0", b"OTTO", b"true"):
        f = TTFont(io.BytesIO(data))
        tables = " ".join("%s=%d" % (t.strip(), f.reader.tables[t].length)
                          for t in sorted(f.reader.tables))
        return f["maxp"].numGlyphs, tables
    return "-", ""


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as work:
        for pdf in sys.argv[1:]:
            stored = decoded = 0
            for name, kind, nraw, data in programs(pdf, work):
                glyphs, tables = describe(data)
                print("%s %s %s stored=%d decoded=%d glyphs=%s %s" %
                      (os.path.basename(pdf), name, kind[1:], nraw, len(data), glyphs, tables))
                stored += nraw
                decoded += len(data)
            print("%s total stored=%d decoded=%d" % (os.path.basename(pdf), stored, decoded))
    return 0


if __name__ == "__main__":
    sys.exit(main())
