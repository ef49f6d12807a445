#!/usr/bin/python3
"""Seed inputs of the image fuzz targets, made with ImageMagick, Pillow,
libtiff's tools, libjpeg's tools, OpenJPEG and optipng in the kinds the
readers take.  Each file is written under OUT/<target>/ behind the option
bytes the target reads first.

    tools/fuzz/seed_images.py OUT
    tools/fuzz/seed_images.py OUT DIR...

The second form takes instead the image files found under the DIRs (as the
documentation packages install them) as they stand, with the Photoshop
resources of the JPEG files for the resource reader.

Needs imagemagick, python3-pil, libtiff-tools, libjpeg-turbo-progs,
libopenjp2-tools, optipng and exiftool.  The seeds are merged into the
saved corpora with the targets' -merge=1 (see tools/fuzz/corpus)."""

import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

OUT = sys.argv[1] if len(sys.argv) > 1 else "seeds"
TMP = tempfile.mkdtemp(prefix="seed_images.")
W, H = 40, 30


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tmp(name):
    return os.path.join(TMP, name)


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def put(target, data, selectors=(0,)):
    """data behind each option byte, named by its hash"""
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    for s in selectors:
        b = bytes([s]) + data if s is not None else data
        with open(os.path.join(d, hashlib.sha1(b).hexdigest()), "wb") as f:
            f.write(b)


def convert(src, dst, *opts):
    """ImageMagick's output; dst may name the format first (PNG24:...)"""
    run("convert", src, *opts, dst)
    fmt, _, path = dst.partition(":")
    return slurp(path if path and fmt.isupper() else dst)


FOUND = {".png": "fuzz_png", ".jpg": "fuzz_jpeg", ".jpeg": "fuzz_jpeg", ".gif": "fuzz_gif",
         ".tif": "fuzz_tiff", ".tiff": "fuzz_tiff", ".bmp": "fuzz_bmp", ".jp2": "fuzz_jpx",
         ".j2k": "fuzz_jpx", ".jpx": "fuzz_jpx", ".jb2": "fuzz_jbig2", ".jbig2": "fuzz_jbig2",
         ".icc": "fuzz_iccread", ".icm": "fuzz_iccread"}
FOUND_LIMIT = 65536


def photoshop_resources(jpeg):
    """The resource blocks of a JPEG file's APP13 segment, if it has one."""
    i = 2
    while i + 4 <= len(jpeg) and jpeg[i] == 0xFF:
        marker, length = jpeg[i + 1], struct.unpack(">H", jpeg[i + 2:i + 4])[0]
        seg = jpeg[i + 4:i + 2 + length]
        if marker == 0xED and seg.startswith(b"Photoshop 3.0\0"):
            return seg[14:]
        if marker in (0xDA, 0xD9):
            break
        i += 2 + length
    return b""


def found_seeds(dirs):
    for d in dirs:
        for root, _, names in os.walk(d):
            for n in sorted(names):
                target = FOUND.get(os.path.splitext(n)[1].lower())
                path = os.path.join(root, n)
                if target is None or os.path.getsize(path) > FOUND_LIMIT:
                    continue
                data = slurp(path)
                put(target, data, (None,) if target == "fuzz_iccread" else (0,))
                if target == "fuzz_jpeg" and photoshop_resources(data):
                    put("fuzz_psd", photoshop_resources(data), (0, 4))


if len(sys.argv) > 2:
    found_seeds(sys.argv[2:])
    subprocess.run(["rm", "-rf", TMP], check=False)
    sys.exit(0)

# sources: a colour gradient with a corner block, an alpha ramp, a
# bilevel drawing
run("convert", "-size", f"{W}x{H}", "gradient:red-blue", "-fill", "yellow", "-draw",
    "rectangle 0,0 9,4", "-depth", "8", tmp("base.png"))
run("convert", "-size", f"{W}x{H}", "gradient:red-blue", "(", "-size", f"{W}x{H}",
    "gradient:white-black", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite",
    "-depth", "8", "PNG32:" + tmp("rgba.png"))
run("convert", "-size", f"{W}x{H}", "xc:white", "-fill", "black", "-draw",
    "rectangle 3,3 20,12", "-draw", "circle 30,20 35,25", "-monochrome", tmp("mono.png"))
BASE, RGBA, MONO = tmp("base.png"), tmp("rgba.png"), tmp("mono.png")
ICC = None
for cand in ("/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/sRGB.icc",
             "/usr/share/color/icc/colord/sRGB.icc"):
    if os.path.exists(cand):
        ICC = cand
        break


# ---- PNG ----
def png_seeds():
    sel = (0, 1, 0x10, 0x20)
    kinds = [
        (BASE, "PNG24:", ()), (BASE, "PNG48:", ()), (RGBA, "PNG32:", ()), (RGBA, "PNG64:", ()),
        (BASE, "PNG8:", ()), (MONO, "PNG:", ("-type", "bilevel")),
        (BASE, "PNG:", ("-colorspace", "Gray", "-depth", "16")),
        (BASE, "PNG:", ("-colorspace", "Gray", "-depth", "2")),
        (BASE, "PNG:", ("-colorspace", "Gray", "-depth", "4")),
        (RGBA, "PNG:", ("-colorspace", "Gray", "-type", "GrayscaleAlpha")),
        (RGBA, "PNG:", ("-colorspace", "Gray", "-type", "GrayscaleAlpha", "-depth", "16")),
        (BASE, "PNG:", ("-interlace", "PNG")), (RGBA, "PNG32:", ("-interlace", "PNG")),
        (BASE, "PNG:", ("-density", "300", "-units", "PixelsPerInch")),
        (BASE, "PNG:", ("-background", "rgb(10,200,30)", "-define", "png:bit-depth=8")),
        (RGBA, "PNG8:", ()),
    ]
    if ICC:
        kinds.append((BASE, "PNG:", ("-profile", ICC)))
    for i, (src, fmt, opts) in enumerate(kinds):
        put("fuzz_png", convert(src, fmt + tmp(f"k{i}.png"), *opts), sel)
    # Pillow: every mode it writes, transparency, palettes, text, dpi
    img = Image.open(BASE).convert("RGB")
    for mode, kw in [("1", {}), ("L", {"transparency": 77}), ("P", {"transparency": 3}),
                     ("RGB", {"transparency": (255, 0, 0)}), ("LA", {}), ("RGBA", {}),
                     ("I", {"transparency": 0x00FF}), ("P", {"bits": 4}),
                     ("RGB", {"dpi": (150, 150)}), ("L", {"gamma": 0.45})]:
        im = img.convert(mode) if mode != "I" else img.convert("L").point(lambda v: v * 257, "I")
        b = io.BytesIO()
        try:
            im.save(b, "PNG", **kw)
        except (OSError, TypeError, ValueError):
            continue
        put("fuzz_png", b.getvalue(), sel)
    # optipng's reductions of an RGBA file: palettes with tRNS tables
    run("convert", RGBA, "-colors", "8", "PNG32:" + tmp("few.png"))
    run("optipng", "-quiet", "-o2", tmp("few.png"))
    put("fuzz_png", slurp(tmp("few.png")), sel)
    run("optipng", "-quiet", "-i1", "-nx", "-out", tmp("few_i.png"), tmp("few.png"))
    put("fuzz_png", slurp(tmp("few_i.png")), sel)


# ---- TIFF ----
def tiff_seeds():
    sel = (0, 1, 2, 0x40)
    conv = [
        (BASE, ("-compress", "none")), (BASE, ("-compress", "lzw")),
        (BASE, ("-compress", "lzw", "-define", "tiff:predictor=2")),
        (BASE, ("-compress", "zip")), (BASE, ("-compress", "rle")),
        (BASE, ("-compress", "jpeg", "-quality", "80")),
        (MONO, ("-compress", "fax")), (MONO, ("-compress", "group4")),
        (MONO, ("-compress", "none", "-define", "quantum:polarity=min-is-white")),
        (BASE, ("-colorspace", "Gray", "-compress", "lzw")),
        (BASE, ("-colorspace", "Gray", "-depth", "4", "-compress", "none")),
        (BASE, ("-colors", "16", "-type", "Palette", "-compress", "lzw")),
        (BASE, ("-colors", "200", "-type", "Palette", "-compress", "rle")),
        (BASE, ("-colorspace", "CMYK", "-compress", "lzw")),
        (BASE, ("-colorspace", "Lab", "-compress", "none")),
        (BASE, ("-colorspace", "Lab", "-compress", "lzw")),
        (BASE, ("-compress", "lzw", "-define", "tiff:tile-geometry=16x16")),
        (BASE, ("-compress", "zip", "-define", "tiff:tile-geometry=16x16", "-depth", "16")),
        (BASE, ("-compress", "lzw", "-interlace", "plane")),
        (BASE, ("-depth", "16", "-compress", "none", "-endian", "LSB")),
        (BASE, ("-depth", "16", "-compress", "none", "-endian", "MSB")),
        (BASE, ("-depth", "16", "-compress", "zip", "-endian", "LSB")),
        (BASE, ("-compress", "lzw", "-define", "tiff:rows-per-strip=1")),
        (BASE, ("-compress", "lzw", "-define", "tiff:rows-per-strip=4")),
        (BASE, ("-orient", "RightTop", "-compress", "lzw")),
        (BASE, ("-orient", "BottomLeft", "-compress", "none")),
        (RGBA, ("-compress", "lzw")), (RGBA, ("-compress", "lzw", "-depth", "16")),
        (RGBA, ("-define", "tiff:alpha=associated", "-compress", "none")),
        (RGBA, ("-define", "tiff:alpha=associated", "-interlace", "plane", "-depth", "16")),
        (RGBA, ("-colorspace", "Gray", "-type", "GrayscaleAlpha", "-compress", "zip")),
        (BASE, ("-density", "300x150", "-units", "PixelsPerCentimeter")),
        (BASE, ("-define", "tiff:fill-order=lsb", "-compress", "none")),
    ]
    if ICC:
        conv.append((BASE, ("-profile", ICC, "-compress", "lzw")))
    for i, (src, opts) in enumerate(conv):
        put("fuzz_tiff", convert(src, tmp(f"t{i}.tif"), *opts), sel)
    # two pages
    run("convert", MONO, BASE, "-compress", "lzw", tmp("pages.tif"))
    put("fuzz_tiff", slurp(tmp("pages.tif")), (0, 8, 0x48))
    # libtiff's tools: codecs, byte orders, tiles, planes, fill order
    run("convert", BASE, "-compress", "none", "-type", "TrueColor", tmp("rgb.tif"))
    run("convert", MONO, "-compress", "none", "-type", "bilevel", "-depth", "1", tmp("bw.tif"))
    cps = [
        ("rgb.tif", ("-c", "jpeg:90", "-r", "32")), ("rgb.tif", ("-c", "jpeg:90", "-r", "16")),
        ("rgb.tif", ("-c", "jpeg:r:90")), ("rgb.tif", ("-c", "lzw:2", "-B")),
        ("rgb.tif", ("-c", "zip:2", "-L")), ("rgb.tif", ("-c", "zip", "-p", "separate")),
        ("rgb.tif", ("-t", "-w", "16", "-l", "16", "-c", "lzw")),
        ("rgb.tif", ("-t", "-w", "16", "-l", "16", "-p", "separate")),
        ("rgb.tif", ("-c", "packbits", "-r", "2")),
        ("bw.tif", ("-c", "g3:2d")), ("bw.tif", ("-c", "g3:1d:fill")), ("bw.tif", ("-c", "g4")),
        ("bw.tif", ("-f", "lsb2msb", "-c", "g4")), ("bw.tif", ("-f", "lsb2msb")),
        ("bw.tif", ("-c", "g4", "-r", "5")),
    ]
    for i, (src, opts) in enumerate(cps):
        out = tmp(f"cp{i}.tif")
        run("tiffcp", *opts, tmp(src), out)
        put("fuzz_tiff", slurp(out), sel)
    run("convert", MONO, "-monochrome", tmp("bw.pbm"))
    run("convert", BASE, tmp("rgb.ppm"))
    run("ppm2tiff", "-c", "zip", tmp("rgb.ppm"), tmp("ppm.tif"))
    run("ppm2tiff", "-c", "g4", tmp("bw.pbm"), tmp("pbm.tif"))
    run("tiff2bw", tmp("rgb.tif"), tmp("tobw.tif"))
    run("tiffdither", tmp("tobw.tif"), tmp("dither.tif"))
    run("tiffmedian", tmp("rgb.tif"), tmp("median.tif"))
    run("tiffcrop", "-Z", "1:2", tmp("rgb.tif"), tmp("crop.tif"))
    for n in ("ppm.tif", "pbm.tif", "tobw.tif", "dither.tif", "median.tif", "crop.tif"):
        put("fuzz_tiff", slurp(tmp(n)), sel)
    # raw G3 data through fax2tiff
    run("convert", MONO, "-monochrome", "FAX:" + tmp("mono.g3"))
    run("fax2tiff", "-o", tmp("fax.tif"), tmp("mono.g3"))
    put("fuzz_tiff", slurp(tmp("fax.tif")), sel)
    # Pillow: modes and sample formats, extra samples of each kind
    img = Image.open(BASE).convert("RGB")
    for mode, kw in [("I;16", {}), ("I", {}), ("F", {}), ("CMYK", {}), ("LAB", {}),
                     ("YCbCr", {}), ("RGBa", {}), ("RGBA", {"compression": "tiff_adobe_deflate"}),
                     ("LA", {}), ("1", {"compression": "group4"}), ("P", {}),
                     ("RGB", {"compression": "tiff_lzw", "dpi": (96, 96)})]:
        try:
            im = img.convert(mode) if mode not in ("I;16", "I", "F") else \
                img.convert("L").point(lambda v: v * 200, "I" if mode != "F" else "F")
            if mode == "I;16":
                im = im.convert("I;16")
            b = io.BytesIO()
            im.save(b, "TIFF", **kw)
            put("fuzz_tiff", b.getvalue(), sel)
        except (OSError, ValueError, KeyError):
            pass


# ---- JPEG ----
def jpeg_seeds():
    sel = (0, 1, 2, 0x20)
    conv = [
        (BASE, ()), (BASE, ("-colorspace", "Gray")), (BASE, ("-colorspace", "CMYK")),
        (BASE, ("-interlace", "JPEG")), (BASE, ("-sampling-factor", "1x1")),
        (BASE, ("-sampling-factor", "2x1")), (BASE, ("-quality", "5")),
        (BASE, ("-density", "150", "-units", "PixelsPerInch")),
        (BASE, ("-density", "59", "-units", "PixelsPerCentimeter")),
        (BASE, ("-colorspace", "CMYK", "-interlace", "JPEG")),
        (BASE, ("-define", "jpeg:restart-interval=1")),
        (BASE, ("-set", "comment", "a comment")),
    ]
    if ICC:
        conv.append((BASE, ("-profile", ICC)))
    for i, (src, opts) in enumerate(conv):
        put("fuzz_jpeg", convert(src, tmp(f"j{i}.jpg"), *opts), sel)
    run("convert", BASE, tmp("src.ppm"))
    run("convert", BASE, "-colorspace", "Gray", tmp("src.pgm"))
    cj = [("-progressive",), ("-arithmetic",), ("-arithmetic", "-progressive"),
          ("-restart", "1"), ("-optimize",), ("-grayscale",), ("-sample", "2x2"),
          ("-rgb",), ("-dct", "float", "-quality", "95"), ("-baseline", "-quality", "3")]
    for i, opts in enumerate(cj):
        out = tmp(f"cj{i}.jpg")
        run("cjpeg", *opts, "-outfile", out, tmp("src.ppm"))
        put("fuzz_jpeg", slurp(out), sel)
    out = tmp("cjg.jpg")
    run("cjpeg", "-outfile", out, tmp("src.pgm"))
    put("fuzz_jpeg", slurp(out), sel)
    # jpegtran: lossless rewrites, markers copied or not
    for i, opts in enumerate([("-progressive",), ("-copy", "all", "-optimize"),
                              ("-rotate", "90"), ("-restart", "2B")]):
        out = tmp(f"jt{i}.jpg")
        run("jpegtran", *opts, "-outfile", out, tmp("j0.jpg"))
        put("fuzz_jpeg", slurp(out), sel)
    # Exif, XMP and Photoshop segments through exiftool
    run("cp", tmp("j0.jpg"), tmp("meta.jpg"))
    run("exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Seed",
        "-EXIF:Orientation#=6", "-IPTC:Keywords=seed", tmp("meta.jpg"))
    put("fuzz_jpeg", slurp(tmp("meta.jpg")), sel)
    # Pillow: CMYK with an Adobe segment, subsampling, Exif
    img = Image.open(BASE).convert("RGB")
    for mode, kw in [("CMYK", {}), ("RGB", {"subsampling": 0, "quality": 95}),
                     ("L", {"progressive": True}), ("RGB", {"dpi": (300, 300)})]:
        b = io.BytesIO()
        img.convert(mode).save(b, "JPEG", **kw)
        put("fuzz_jpeg", b.getvalue(), sel)
    # a scan with restart markers, damaged in one interval
    d = bytearray(slurp(tmp("cj3.jpg")))
    scan = d.find(b"\xff\xda")
    rst = [i for i in range(scan + 2, len(d) - 1) if d[i] == 0xFF and 0xD0 <= d[i + 1] <= 0xD7]
    if len(rst) >= 2:
        for i in range(10):
            d[rst[0] + 6 + i] = (i * 37 + 11) % 255
        d[rst[1]:rst[1]] = b"\x12\x34\x56"
        put("fuzz_jpeg", bytes(d), sel)


# ---- GIF ----
def gif_seeds():
    sel = (0, 1, 0x20)
    conv = [(BASE, ()), (BASE, ("-colors", "2")), (BASE, ("-colors", "16")),
            (BASE, ("-interlace", "GIF")), (RGBA, ()), (MONO, ()),
            (BASE, ("-colorspace", "Gray"))]
    for i, (src, opts) in enumerate(conv):
        put("fuzz_gif", convert(src, tmp(f"g{i}.gif"), *opts), sel)
    put("fuzz_gif", convert(BASE, "GIF87:" + tmp("g87.gif")), sel)
    run("convert", "-delay", "10", MONO, BASE, RGBA, tmp("anim.gif"))
    put("fuzz_gif", slurp(tmp("anim.gif")), (0, 2, 8))
    img = Image.open(BASE).convert("RGB")
    for kw in ({"transparency": 0}, {"interlace": True}, {"optimize": True}):
        b = io.BytesIO()
        img.convert("P").save(b, "GIF", **kw)
        put("fuzz_gif", b.getvalue(), sel)


# ---- BMP ----
def bmp_seeds():
    sel = (0, 1, 0x20)
    conv = [("BMP3:", BASE, ()), ("BMP2:", BASE, ()), ("BMP3:", BASE, ("-colors", "16")),
            ("BMP3:", BASE, ("-colors", "200", "-type", "Palette")),
            ("BMP3:", MONO, ("-type", "bilevel")), ("BMP3:", RGBA, ()),
            ("BMP3:", BASE, ("-colors", "16", "-compress", "RLE")),
            ("BMP3:", BASE, ("-colors", "200", "-type", "Palette", "-compress", "RLE")),
            ("BMP:", BASE, ()), ("BMP:", RGBA, ()), ("BMP3:", BASE, ("-flip",)),
            ("BMP3:", BASE, ("-define", "bmp:subtype=RGB565")),
            ("BMP2:", BASE, ("-colors", "16"))]
    for i, (fmt, src, opts) in enumerate(conv):
        put("fuzz_bmp", convert(src, fmt + tmp(f"b{i}.bmp"), *opts), sel)
    img = Image.open(BASE).convert("RGB")
    for mode in ("1", "L", "P", "RGB"):
        b = io.BytesIO()
        img.convert(mode).save(b, "BMP")
        put("fuzz_bmp", b.getvalue(), sel)


# ---- JPEG 2000 ----
def jpx_seeds():
    sel = (0, 1, 0x10, 0x20)
    run("convert", BASE, tmp("src.ppm"))
    run("convert", BASE, "-colorspace", "Gray", tmp("src.pgm"))
    opj = [
        ("src.ppm", "jp2", ("-n", "3")), ("src.pgm", "jp2", ("-n", "3")),
        ("src.ppm", "j2k", ("-n", "3")), ("src.pgm", "j2k", ("-n", "2")),
        ("src.ppm", "jp2", ("-n", "3", "-r", "20,10")), ("src.ppm", "jp2", ("-n", "2", "-I")),
        ("src.ppm", "jp2", ("-n", "2", "-t", "16,16")), ("src.ppm", "jp2", ("-n", "2", "-p", "RPCL")),
        ("src.ppm", "jp2", ("-n", "2", "-SOP", "-EPH")), ("src.ppm", "j2k", ("-n", "2", "-mct", "0")),
        ("src.ppm", "jp2", ("-n", "2", "-b", "16,16", "-M", "63")),
        ("rgba.png", "jp2", ("-n", "3")), ("rgba.png", "j2k", ("-n", "3")),
        ("rgba.png", "j2k", ("-n", "3", "-mct", "0")),
    ]
    for i, (src, ext, opts) in enumerate(opj):
        out = tmp(f"x{i}.{ext}")
        run("opj_compress", *opts, "-i", tmp(src), "-o", out)
        put("fuzz_jpx", slurp(out), sel)
    # ImageMagick's JP2 writer, resolution and XMP through exiftool
    put("fuzz_jpx", convert(BASE, "JP2:" + tmp("im.jp2"), "-density", "300"), sel)
    run("cp", tmp("x0.jp2"), tmp("xmp.jp2"))
    run("exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Seed", tmp("xmp.jp2"))
    put("fuzz_jpx", slurp(tmp("xmp.jp2")), (0, 2))


# ---- JBIG2: generic regions of Group 4 (MMR) data ----
def be32(v):
    return struct.pack(">I", v)


def g4_strip(src, name):
    """width, height and the single Group 4 strip of a bilevel image"""
    run("convert", src, "-type", "bilevel", "-depth", "1", "-compress", "none", "-define",
        "quantum:polarity=min-is-white", tmp(name + ".tif"))
    run("tiffcp", "-c", "g4", "-r", "100000", tmp(name + ".tif"), tmp(name + "g4.tif"))
    t = Image.open(tmp(name + "g4.tif"))
    off, cnt = t.tag_v2[273][0], t.tag_v2[279][0]
    return t.size[0], t.size[1], slurp(tmp(name + "g4.tif"))[off:off + cnt]


def g4_raw(src, name):
    """the Group 4 data alone"""
    return g4_strip(src, name)[2]


def jbig2_seeds():
    sel = (0, 1, 2, 0x80)
    run("convert", "-size", "48x20", "pattern:checkerboard", "-monochrome", tmp("check.png"))
    a = g4_strip(MONO, "a")
    b = g4_strip(tmp("check.png"), "b")

    def seg(number, typ, page, data, refs=b"", page4=False):
        h = be32(number) + bytes([typ | (0x40 if page4 else 0), len(refs) << 5]) + refs
        h += be32(page) if page4 else bytes([page])
        return h + be32(len(data)), data

    def pinfo(w, h, striping=0):
        return be32(w) + be32(h) + be32(0) + be32(0) + b"\0" + struct.pack(">H", striping)

    def region(bm):
        return be32(bm[0]) + be32(bm[1]) + be32(0) + be32(0) + b"\0\x01" + bm[2]

    def head(sequential, pages):
        return b"\x97JB2\r\n\x1a\n" + bytes([1 if sequential else 0]) + be32(pages)

    comment = b"\x20\0\0\0Made\0here\0\0"
    one = [seg(0, 48, 1, pinfo(a[0], a[1])), seg(1, 38, 1, region(a)), seg(2, 49, 1, b""),
           seg(3, 51, 0, b"")]
    two = [seg(0, 62, 0, comment), seg(1, 48, 1, pinfo(a[0], a[1])),
           seg(2, 38, 1, region(a), b"\x00"), seg(3, 49, 1, b""),
           seg(4, 48, 2, pinfo(b[0], b[1]), page4=True),
           seg(5, 38, 2, region(b), b"\x00", True), seg(6, 49, 2, b"", page4=True),
           seg(7, 51, 0, b"")]
    stripes = [seg(0, 48, 1, pinfo(a[0], 0xFFFFFFFF, 0x8000 | a[1])),
               seg(1, 38, 1, region(a)), seg(2, 50, 1, be32(a[1])), seg(3, 49, 1, b"")]
    for segs, pages in ((one, 1), (two, 2), (stripes, 1)):
        put("fuzz_jbig2", head(True, pages) + b"".join(h + d for h, d in segs), sel)
        put("fuzz_jbig2", head(False, pages) + b"".join(h for h, _ in segs) +
            b"".join(d for _, d in segs), sel)
        # embedded: the segments alone, as in a PDF stream
        put("fuzz_jbig2", b"".join(h + d for h, d in segs), sel)


# ---- CCITT: the decoder and the ccitt/raw image types ----
def ccitt_seeds():
    run("convert", "-size", "64x48", "xc:white", "-fill", "black", "-draw",
        "rectangle 3,3 40,12", "-draw", "circle 40,30 50,40", "-monochrome", tmp("fax.png"))
    run("convert", tmp("fax.png"), "-type", "bilevel", "-depth", "1", "-compress", "none", tmp("fax.tif"))
    w, h = 64, 48
    for k, opts in ((-1, ("-c", "g4")), (0, ("-c", "g3:1d")), (1, ("-c", "g3:2d")),
                    (0, ("-c", "g3:1d:fill"))):
        out = tmp(f"c{k}{len(opts[1])}.tif")
        run("tiffcp", *opts, "-r", "100000", tmp("fax.tif"), out)
        t = Image.open(out)
        data = slurp(out)[t.tag_v2[273][0]:t.tag_v2[273][0] + t.tag_v2[279][0]]
        # decoder: K, Columns, Rows, flags
        cols = w - 1
        hdr = bytes([k + 1, cols // 8, h - 1, (cols % 8) | (8 if "fill" in opts[1] else 0)])
        put("fuzz_ccitt", hdr + data, (None,))
        put("fuzz_ccitt", hdr[:3] + bytes([hdr[3] | 16]) + data, (None,))
        # image type ccitt: width, height, -, K with the CCITT flag
        img = bytes([w - 1, h - 1, 0, ((k + 1) % 3) | 8])
        put("fuzz_ccitt_raw", img + data, (None,))
        put("fuzz_ccitt_raw", img[:3] + bytes([img[3] | 32]) + data, (None,))
    put("fuzz_ccitt_raw", bytes([w - 1, h - 1, 0, 8]) + g4_raw(tmp("fax.png"), "cr"), (None,))
    # raw samples: grey, RGB and CMYK at 8 bits, grey at 1 and 16 bits
    for comp_i, mode in ((0, "L"), (1, "RGB"), (2, "CMYK")):
        im = Image.open(BASE).convert(mode).resize((16, 12))
        put("fuzz_ccitt_raw", bytes([15, 11, comp_i | (3 << 2), 0]) + im.tobytes(), (None,))
    im = Image.open(MONO).convert("1").resize((32, 12))
    put("fuzz_ccitt_raw", bytes([31, 11, 0, 0]) + im.tobytes(), (None,))
    im = Image.open(BASE).convert("L").resize((16, 12))
    put("fuzz_ccitt_raw", bytes([15, 11, 4 << 2, 64]) +
        b"".join(bytes([v, v]) for v in im.tobytes()), (None,))


# ---- Photoshop resources (the bytes of the resource block) ----
def psd_seeds():
    # ImageMagick's Photoshop files carry resources: resolution, and more
    for i, (src, opts) in enumerate([(BASE, ("-density", "300")), (RGBA, ()),
                                      (BASE, ("-colorspace", "CMYK"))]):
        run("convert", src, *opts, tmp(f"p{i}.psd"))
        try:
            run("convert", tmp(f"p{i}.psd") + "[0]", "8BIM:" + tmp(f"p{i}.8bim"))
            put("fuzz_psd", slurp(tmp(f"p{i}.8bim")), (None,))
        except subprocess.CalledProcessError:
            pass

    def block(rid, data, name=b""):
        n = bytes([len(name)]) + name
        if len(n) % 2:
            n += b"\0"
        b = b"8BIM" + struct.pack(">H", rid) + n + be32(len(data)) + data
        return b + (b"\0" if len(data) % 2 else b"")

    def point(v, h):
        return be32(int(v * 16777216) & 0xFFFFFFFF) + be32(int(h * 16777216) & 0xFFFFFFFF)

    path = struct.pack(">H", 6) + b"\0" * 24 + struct.pack(">HH", 0, 4) + b"\0" * 22
    for v, h in ((0.25, 0.25), (0.25, 0.75), (0.75, 0.75), (0.75, 0.25)):
        path += struct.pack(">H", 2) + point(v, h) * 3
    res = struct.pack(">IHHIHH", 300 << 16, 1, 1, 300 << 16, 1, 1)
    names = b"\x05first\x06second"
    display = (b"\0" * 12 + b"\0\0") + (b"\0" * 12 + b"\x02\0")
    put("fuzz_psd", block(2000, path, b"Outline") + block(2999, b"\x07Outline"), (None,))
    put("fuzz_psd", block(1005, res) + block(1006, names) + block(1007, display), (None,))
    put("fuzz_psd", block(2000, path) + block(2001, path, b"Second") +
        block(1005, res), (None,))


for f in (png_seeds, tiff_seeds, jpeg_seeds, gif_seeds, bmp_seeds, jpx_seeds, jbig2_seeds,
          ccitt_seeds, psd_seeds):
    try:
        f()
    except subprocess.CalledProcessError as e:
        print(f"{f.__name__}: {e}", file=sys.stderr)
        raise
subprocess.run(["rm", "-rf", TMP], check=False)
