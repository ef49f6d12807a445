#!/usr/bin/python3
"""Seeds for the font fuzz targets, made from the installed font packages.

  font_seeds.py OUTDIR [FONTDIR ...]

writes OUTDIR/<target>/ for fuzz_truetype, fuzz_otlayout, fuzz_cff,
fuzz_type1, fuzz_afm, fuzz_pfm and fuzz_cmap (the font packages' files
under /usr/share/fonts and TeX Live's font tree by default):

- TrueType, OpenType and collection files (every member) cut by fontTools to
  a few dozen of their characters, with every table, layout feature, glyph
  name and name record kept; whole files below 256 KB as they stand;
- the CFF table of each OpenType CFF font, whole and cut;
- Type 1 programs as PFB and as PFA (t1ascii), AFM and PFM files;
- the CMaps of poppler-data.

Seeds are many and large; libFuzzer's -merge=1 keeps the ones that add
coverage, and only those go into the saved corpora.
"""
import hashlib
import os
import shutil
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

FONTDIRS = ["/usr/share/fonts", "/usr/share/texlive/texmf-dist/fonts"]
WHOLE_LIMIT = 256 * 1024


def put(outdir, target, data, tag):
    d = os.path.join(outdir, target)
    os.makedirs(d, exist_ok=True)
    name = tag + "-" + hashlib.sha1(data).hexdigest()[:12]
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def cut_font(path, number, outdir):
    from fontTools import subset
    from fontTools.ttLib import TTFont
    import io
    base = os.path.basename(path)
    try:
        font = TTFont(path, fontNumber=number, lazy=True)
        cmap = font.getBestCmap() or {}
        chars = sorted(cmap)
        if not chars:
            return
        # the first characters, and a spread over the rest
        pick = set(chars[:24]) | set(chars[24::max(1, len(chars) // 24)])
        opts = subset.Options()
        opts.font_number = number
        opts.layout_features = ["*"]
        opts.name_IDs = ["*"]
        opts.name_languages = ["*"]
        opts.glyph_names = True
        opts.legacy_kern = True
        opts.notdef_outline = True
        opts.drop_tables = []
        opts.hinting = True
        font = subset.load_font(path, opts)
        sub = subset.Subsetter(opts)
        sub.populate(unicodes=sorted(pick))
        sub.subset(font)
        buf = io.BytesIO()
        font.save(buf)
        data = buf.getvalue()
        put(outdir, "fuzz_truetype", data, base)
        put(outdir, "fuzz_otlayout", data, base)
        if "CFF " in font:
            put(outdir, "fuzz_cff", font.getTableData("CFF "), base)
    except Exception as e:  # a font fontTools can't cut is still seeded whole
        print("cut %s:%d: %s" % (path, number, e), file=sys.stderr)


def whole_font(path, outdir):
    from fontTools.ttLib import TTFont
    base = os.path.basename(path)
    size = os.path.getsize(path)
    if size <= WHOLE_LIMIT:
        with open(path, "rb") as f:
            data = f.read()
        put(outdir, "fuzz_truetype", data, base)
        put(outdir, "fuzz_otlayout", data, base)
    try:
        font = TTFont(path, fontNumber=0, lazy=True)
        if "CFF " in font and font.reader.tables["CFF "].length <= WHOLE_LIMIT:
            put(outdir, "fuzz_cff", font.reader["CFF "], base)
    except Exception as e:
        print("read %s: %s" % (path, e), file=sys.stderr)


def members(path):
    if not path.endswith((".ttc", ".otc")):
        return [0]
    with open(path, "rb") as f:
        head = f.read(12)
    return list(range(int.from_bytes(head[8:12], "big")))


def main():
    outdir = sys.argv[1]
    dirs = sys.argv[2:] or FONTDIRS
    files = []
    for d in dirs:
        for root, _, names in os.walk(d):
            for n in names:
                files.append(os.path.join(root, n))
    files = sorted(set(os.path.realpath(f) for f in files))
    sfnt = [f for f in files if f.lower().endswith((".ttf", ".otf", ".ttc", ".otc"))]
    jobs = []
    with ProcessPoolExecutor(max_workers=4) as pool:
        for f in sfnt:
            jobs.append(pool.submit(whole_font, f, outdir))
            for m in members(f):
                jobs.append(pool.submit(cut_font, f, m, outdir))
        for j in jobs:
            j.result()
    for f in files:
        low = f.lower()
        base = os.path.basename(f)
        if low.endswith((".t1", ".pfb")):
            with open(f, "rb") as fh:
                data = fh.read()
            put(outdir, "fuzz_type1", data, base)
            if shutil.which("t1ascii"):
                pfa = subprocess.run(["t1ascii", f], capture_output=True).stdout
                if pfa:
                    put(outdir, "fuzz_type1", pfa, base + ".pfa")
        elif low.endswith((".pfa", ".gsf")):
            with open(f, "rb") as fh:
                put(outdir, "fuzz_type1", fh.read(), base)
        elif low.endswith(".afm"):
            with open(f, "rb") as fh:
                put(outdir, "fuzz_afm", fh.read(), base)
        elif low.endswith(".pfm"):
            with open(f, "rb") as fh:
                put(outdir, "fuzz_pfm", fh.read(), base)
    cmaps = "/usr/share/poppler/cMap"
    for root, _, names in os.walk(cmaps):
        for n in names:
            with open(os.path.join(root, n), "rb") as fh:
                put(outdir, "fuzz_cmap", fh.read(), n)


if __name__ == "__main__":
    main()
