#!/usr/bin/python3
"""Seeds for the fuzz targets, made from third-party PDF files.

  pdf_seeds.py OUTDIR [PDF ...]

reads the given PDF files (by default every *.pdf under /usr/share, as the
documentation packages of the machine install them) with pikepdf and writes
OUTDIR/<target>/ with each target's input, in the form its harness takes
(the option bytes in front set to 0):

- the documents themselves, and documents of one page each cut from them
  (qpdf's page selection keeps what the page uses), for the import, object
  query and linearization targets;
- the decoded content of every page for the content scanner;
- the raw data of embedded images by filter: DCT for the JPEG reader and as
  a DCTDecode stream, JPX, JBIG2 and CCITT data, and Flate streams;
- embedded font programs: FontFile (Type 1), FontFile2 (TrueType, also for
  the layout tables), FontFile3 (CFF, or OpenType);
- ICC profiles, embedded CMaps and ToUnicode CMaps, XMP packets;
- the /Encrypt dictionary of an encrypted document.

Seeds are many and large; libFuzzer's -merge=1 keeps the ones that add
coverage, and only those go into the saved corpora.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

import pikepdf

QORM_LIMIT = 262143        # fuzz_qorm_pdf takes at most 262144 bytes
PAGES_PER_FILE = 6         # one-page documents cut from each file
STREAM_LIMIT = 1 << 20     # larger embedded data are left out


def put(outdir, target, data, tag):
    if not data:
        return
    d = os.path.join(outdir, target)
    os.makedirs(d, exist_ok=True)
    name = tag + "-" + hashlib.sha1(data).hexdigest()[:12]
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def put_document(outdir, data, tag):
    put(outdir, "fuzz_jov_import", data, tag)
    put(outdir, "fuzz_jov_linearize", data, tag)
    put(outdir, "fuzz_jov_open", b"\x01" + data, tag)
    if len(data) < QORM_LIMIT:
        put(outdir, "fuzz_qorm_pdf", b"\x00" + data, tag)


def cut_pages(path, count):
    """One-page documents of the first pages and a spread over the rest."""
    n = count
    picks = sorted(set(list(range(min(n, PAGES_PER_FILE // 2))) +
                       list(range(0, n, max(1, n // (PAGES_PER_FILE // 2))))))[:PAGES_PER_FILE]
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in picks:
            dst = os.path.join(tmp, "p%d.pdf" % i)
            r = subprocess.run(["qpdf", "--empty", "--pages", path, str(i + 1), "--", dst],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r.returncode in (0, 3) and os.path.exists(dst):
                with open(dst, "rb") as f:
                    out.append(f.read())
    return out


def filters_of(obj):
    f = obj.get("/Filter")
    if f is None:
        return []
    if isinstance(f, pikepdf.Array):
        return [str(x) for x in f]
    return [str(f)]


def raw(obj):
    try:
        return bytes(obj.read_raw_bytes())
    except Exception:
        return b""


def decoded(obj):
    try:
        return bytes(obj.read_bytes())
    except Exception:
        return b""


def small(data):
    return 0 < len(data) <= STREAM_LIMIT


def image_seeds(outdir, obj, tag):
    f = filters_of(obj)
    if not f:
        return
    last = f[-1]
    data = raw(obj) if len(f) == 1 else b""
    if last == "/DCTDecode":
        jpeg = data or decoded_up_to(obj, f)
        if small(jpeg):
            put(outdir, "fuzz_jpeg", b"\x00" + jpeg, tag + "-dct")
            put(outdir, "fuzz_jov_filters", b"\x00\x06\x00\x00" + jpeg, tag + "-dct")
    elif last == "/JPXDecode" and small(data):
        put(outdir, "fuzz_jpx", b"\x00" + data, tag + "-jpx")
    elif last == "/JBIG2Decode" and small(data):
        put(outdir, "fuzz_jbig2", b"\x00" + data, tag + "-jbig2")
    elif last == "/CCITTFaxDecode" and small(data):
        put(outdir, "fuzz_ccitt", b"\x01\x00\x00\x00" + data, tag + "-ccitt")


def decoded_up_to(obj, f):
    """The data of a chain that ends in DCT, decoded up to the DCT step."""
    if len(f) != 2 or f[0] != "/FlateDecode":
        return b""
    import zlib
    try:
        return zlib.decompress(raw(obj))
    except Exception:
        return b""


def font_seeds(outdir, desc, tag):
    for key, kind in (("/FontFile", "t1"), ("/FontFile2", "tt"), ("/FontFile3", "ff3")):
        ff = desc.get(key)
        if ff is None or not isinstance(ff, pikepdf.Stream):
            continue
        data = decoded(ff)
        if not small(data):
            continue
        if kind == "t1":
            put(outdir, "fuzz_type1", data, tag + "-t1")
        elif kind == "tt":
            put(outdir, "fuzz_truetype", data, tag + "-tt")
            put(outdir, "fuzz_otlayout", data, tag + "-tt")
        else:
            sub = str(ff.get("/Subtype", ""))
            if sub == "/OpenType":
                put(outdir, "fuzz_truetype", data, tag + "-otf")
                put(outdir, "fuzz_otlayout", data, tag + "-otf")
            else:
                put(outdir, "fuzz_cff", data, tag + "-cff")


def object_seeds(outdir, pdf, tag):
    for obj in pdf.objects:
        try:
            if not isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
                continue
            typ = str(obj.get("/Type", ""))
            sub = str(obj.get("/Subtype", ""))
            if isinstance(obj, pikepdf.Stream):
                if sub == "/Image":
                    image_seeds(outdir, obj, tag)
                elif typ == "/Metadata" or sub == "/XML":
                    data = decoded(obj)
                    if small(data):
                        put(outdir, "fuzz_xmp", b"\x00" + data, tag + "-xmp")
                elif typ == "/CMap" or b"begincmap" in decoded(obj)[:4096]:
                    data = decoded(obj)
                    if small(data):
                        put(outdir, "fuzz_cmap", data, tag + "-cmap")
                elif "/N" in obj and ("/Alternate" in obj or
                                      decoded(obj)[36:40] == b"acsp"):
                    data = decoded(obj)
                    if small(data):
                        put(outdir, "fuzz_iccread", data, tag + "-icc")
                if filters_of(obj) == ["/FlateDecode"] and sub != "/Image":
                    data = raw(obj)
                    if small(data):
                        put(outdir, "fuzz_jov_filters", b"\x00\x00\x00\x00" + data,
                            tag + "-flate")
            elif typ == "/FontDescriptor":
                font_seeds(outdir, obj, tag)
        except Exception:
            continue


def content_seeds(outdir, pdf, tag):
    for i, page in enumerate(pdf.pages):
        if i >= PAGES_PER_FILE * 4:
            break
        try:
            data = page.obj.get("/Contents")
            if data is None:
                continue
            parts = data if isinstance(data, pikepdf.Array) else [data]
            content = b"\n".join(decoded(s) for s in parts)
        except Exception:
            continue
        if small(content):
            put(outdir, "fuzz_content", b"\x00" + content, tag + "-p%d" % i)


def encrypt_seed(outdir, whole, tag):
    """The /Encrypt dictionary as the file stores it (never in an object
    stream, and readable without the password)."""
    import re
    refs = re.findall(rb"/Encrypt\s+(\d+)\s+(\d+)\s+R", whole)
    if not refs:
        return
    num, gen = refs[-1]
    m = re.search(rb"(?<!\d)" + num + rb"\s+" + gen + rb"\s+obj\s*(<<.*?>>)\s*endobj", whole,
                  re.S)
    if m:
        put(outdir, "fuzz_jov_encrypt", m.group(1), tag + "-encrypt")


def seeds_of(path, outdir):
    tag = os.path.splitext(os.path.basename(path))[0][:24]
    with open(path, "rb") as f:
        whole = f.read()
    put_document(outdir, whole, tag)
    encrypt_seed(outdir, whole, tag)
    try:
        pdf = pikepdf.open(path)
    except Exception as e:
        print("%s: %s" % (path, e), file=sys.stderr)
        return
    with pdf:
        for k, one in enumerate(cut_pages(path, len(pdf.pages))):
            put_document(outdir, one, "%s-page%d" % (tag, k))
        object_seeds(outdir, pdf, tag)
        content_seeds(outdir, pdf, tag)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    files = sys.argv[2:]
    if not files:
        for root, _, names in os.walk("/usr/share"):
            files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    for path in sorted(files):
        seeds_of(path, outdir)
    for target in sorted(os.listdir(outdir)):
        print("%s: %d" % (target, len(os.listdir(os.path.join(outdir, target)))))


if __name__ == "__main__":
    main()
