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
- the /Encrypt dictionary of an encrypted document, and its entries with
  the first encrypted stream for the decryption;
- the plug-ins' inputs: XMP packets as a document's PDF/A claim, widget
  annotations with their AcroForm as form fields and as Block dictionaries,
  page dictionaries as the page of the Block reader;
- strings of the document information and the outlines for the text
  conversion, the text of the first pages (pdftotext) for Textflow, raw filter chains for the filter target, the documents and
  their page contents for the tokenizer.

Seeds are many and large; libFuzzer's -merge=1 keeps the ones that add
coverage, and only those go into the saved corpora.
"""
import hashlib
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import pikepdf

QORM_LIMIT = 262143        # fuzz_qorm_pdf takes at most 262144 bytes
HOST_LIMIT = 65536         # nor do the plug-in targets take more
DOC_LIMIT = 128 * 1024     # larger documents are seeded by their pages only
PAGES_PER_FILE = 3         # one-page documents cut from each file
STREAM_LIMIT = 256 * 1024  # larger embedded data are left out
PER_FILE = 12              # seeds of one target from one file, at most
FILE_SECONDS = 120         # a file that takes longer gives what it gave so far


taken = {}


def put(outdir, target, data, tag, same=None):
    """Writes the seed; same names an earlier one of the same bytes, which
    is linked instead of written again.  Gives the seed's path."""
    if not data or taken.get(target, 0) >= PER_FILE:
        return None
    taken[target] = taken.get(target, 0) + 1
    d = os.path.join(outdir, target)
    os.makedirs(d, exist_ok=True)
    name = os.path.join(d, tag + "-" + hashlib.sha1(data).hexdigest()[:12])
    if same is not None and not os.path.exists(name):
        try:
            os.link(same, name)
            return name
        except OSError:
            pass
    with open(name, "wb") as f:
        f.write(data)
    return name


def put_document(outdir, data, tag):
    if len(data) > DOC_LIMIT:
        return
    first = put(outdir, "fuzz_jov_import", data, tag)
    put(outdir, "fuzz_jov_linearize", data, tag, first)
    put(outdir, "fuzz_jov_optimize", data, tag, first)
    put(outdir, "fuzz_jov_open", b"\x01" + data, tag)
    put(outdir, "fuzz_jov_tokenizer", b"\x00" + data[:HOST_LIMIT], tag)
    if len(data) < QORM_LIMIT:
        put(outdir, "fuzz_qorm_pdf", b"\x00" + data, tag)


def cut_pages(path, count):
    """One-page documents of the first pages and a spread over the rest."""
    n = count
    picks = sorted(set([0, min(1, n - 1)] + list(range(0, n, max(1, n // PAGES_PER_FILE)))))
    picks = picks[:PAGES_PER_FILE]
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
        parms = obj.get("/DecodeParms")
        if isinstance(parms, pikepdf.Array):
            parms = parms[-1] if len(parms) else None
        k = cols = rows = 0
        black = False
        if isinstance(parms, pikepdf.Dictionary):
            k, cols = int(parms.get("/K", 0)), int(parms.get("/Columns", 1728))
            rows, black = int(parms.get("/Rows", 0)), bool(parms.get("/BlackIs1", False))
        kb = 0 if k < 0 else 1 if k == 0 else 2
        colb = min(255, max(0, (cols - 1) // 8))
        head = bytes([kb, colb, min(255, max(0, rows - 1)), ((cols - 1) & 7) | (16 if black else 0)])
        put(outdir, "fuzz_ccitt", head + data, tag + "-ccitt")
        w, h = int(obj.get("/Width", 1)), int(obj.get("/Height", 1))
        put(outdir, "fuzz_ccitt_raw", bytes([(w - 1) % 64, (h - 1) % 64, 0,
                                             (k + 1) % 3 | 8 | (32 if black else 0)]) + data,
            tag + "-ccitt")


def decoded_up_to(obj, f):
    """The data of a chain that ends in DCT, decoded up to the DCT step."""
    if len(f) != 2 or f[0] != "/FlateDecode":
        return b""
    import zlib
    try:
        return zlib.decompress(raw(obj))
    except Exception:
        return b""


FILTERS = ["/FlateDecode", "/LZWDecode", "/ASCIIHexDecode", "/ASCII85Decode",
           "/RunLengthDecode", "/CCITTFaxDecode", "/DCTDecode", "/Crypt"]


def chain_seed(outdir, obj, tag):
    """A stream's raw data behind the filter target's choice of its chain
    (filter parameters left at their defaults)."""
    f = filters_of(obj)
    if not f or len(f) > 3 or any(x not in FILTERS for x in f) or f == ["/FlateDecode"]:
        return
    data = raw(obj)
    if not small(data):
        return
    head = [len(f) - 1] + [FILTERS.index(x) for x in f] + [0] * (3 - len(f))
    put(outdir, "fuzz_jov_filters", bytes(head) + data, tag + "-chain")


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


def direct(o, depth=3):
    """o in PDF syntax with its references replaced by copies, to a depth;
    streams and what lies deeper become null."""
    if isinstance(o, pikepdf.Stream):
        return b"null"
    if isinstance(o, pikepdf.Dictionary):
        if depth <= 0:
            return b"null"
        return b"<<" + b"".join(pikepdf.Name(k).unparse() + b" " + direct(v, depth - 1)
                                for k, v in o.items()) + b">>"
    if isinstance(o, pikepdf.Array):
        if depth <= 0:
            return b"null"
        return b"[" + b" ".join(direct(v, depth - 1) for v in o) + b"]"
    if o is None:
        return b"null"
    if isinstance(o, bool):
        return b"true" if o else b"false"
    if isinstance(o, (int, float)) or type(o).__name__ == "Decimal":
        return str(o).encode()
    try:
        return o.unparse()
    except Exception:
        return b"null"


def entries(d, skip=(), depth=3):
    return b"\n".join(pikepdf.Name(k).unparse() + b" " + direct(v, depth)
                      for k, v in d.items() if k not in skip)


INHERITED = ("/FT", "/T", "/Ff", "/V", "/DV", "/DA", "/Q", "/Opt", "/MaxLen", "/TU", "/TM")


def widget_seeds(outdir, pdf, obj, tag):
    """A widget (its field's inherited entries merged in) as the forms
    target's widget with the document's AcroForm, and as a Block
    dictionary for the Block filler."""
    merged = {}
    node, hops = obj, 0
    while isinstance(node, pikepdf.Dictionary) and hops < 8:
        for k in INHERITED:
            if k in node and k not in merged:
                merged[k] = node[k]
        node, hops = node.get("/Parent"), hops + 1
    body = entries(obj, skip=("/P", "/Parent", "/Kids") + INHERITED)
    body += b"\n" + b"\n".join(pikepdf.Name(k).unparse() + b" " + direct(v)
                                for k, v in merged.items())
    form = pdf.Root.get("/AcroForm")
    acro = b"<< /Fields [4 0 R] >>"
    if isinstance(form, pikepdf.Dictionary):
        acro = b"<< /Fields [4 0 R]\n" + entries(form, skip=("/Fields", "/XFA")) + b" >>"
    widget = body + b"\n%%obj\n" + acro
    if len(widget) <= HOST_LIMIT:
        put(outdir, "fuzz_form_field", widget, tag + "-field")
    name = merged.get("/T")
    key = pikepdf.Name("/" + re.sub(r"[^A-Za-z0-9_.-]", "_", str(name) if name is not None
                                    else "Field")[:32]).unparse()
    block = key + b" <<" + body + b">>"
    if len(block) < HOST_LIMIT:
        for sel in (0, 0x08, 0x10, 0x18):
            put(outdir, "fuzz_block_fill", bytes([sel]) + block, tag + "-field")


def page_seeds(outdir, pdf, tag):
    """Page dictionaries (their own entries, references copied in) as the
    page that the Block reader reads."""
    for i, page in enumerate(pdf.pages):
        if i >= PAGES_PER_FILE:
            break
        try:
            body = entries(page.obj, skip=("/Type", "/Parent", "/MediaBox", "/Contents",
                                           "/Resources", "/Thumb", "/B", "/StructParents"))
        except Exception:
            continue
        if body and len(body) <= HOST_LIMIT:
            put(outdir, "fuzz_block_dict", body, tag + "-p%d" % i)


def text_seeds(outdir, pdf, tag):
    """Text strings as the document stores them (PDFDocEncoding or UTF-16
    with a byte order mark), for the text conversion from auto, bytes and
    UTF-16 into UTF-8 and UTF-16."""
    strings = []
    try:
        info = pdf.trailer.get("/Info")
        if isinstance(info, pikepdf.Dictionary):
            strings += [v for _, v in info.items() if isinstance(v, pikepdf.String)]
        node, n = pdf.Root.get("/Outlines"), 0
        node = node.get("/First") if isinstance(node, pikepdf.Dictionary) else None
        while isinstance(node, pikepdf.Dictionary) and n < 16:
            if isinstance(node.get("/Title"), pikepdf.String):
                strings.append(node.get("/Title"))
            node, n = node.get("/Next"), n + 1
    except Exception:
        pass
    for s in strings:
        data = bytes(s)
        if not data or len(data) > 4096:
            continue
        for sel, pol in ((0x10, 0x10), (0x30, 0x00), (0x10 | 5, 0x08)):
            put(outdir, "fuzz_textconv", bytes([sel, 0, 0, pol]) + data, tag + "-text")


def textflow_seeds(outdir, path, tag):
    """The text of the first pages (pdftotext) for the Textflow target, in
    the Latin font and shaped in the font with Arabic and Hebrew."""
    try:
        text = subprocess.run(["pdftotext", "-l", "2", "-enc", "UTF-8", path, "-"],
                              capture_output=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return
    text = text.replace(b"\0", b"")[:4096]
    if text.strip():
        for sel in (0x00, 0x80):
            put(outdir, "fuzz_textflow", bytes([sel]) + b"\0" + text, tag + "-text")


def decrypt_seed(outdir, pdf, whole, tag):
    """The /Encrypt entries in the decryption target's form, with the
    empty password and the first stream of the file."""
    enc = pdf.trailer.get("/Encrypt")
    if not isinstance(enc, pikepdf.Dictionary):
        return
    R = int(enc.get("/R", 2))
    length = int(enc.get("/Length", 40)) // 8
    aes = False
    cf = enc.get("/CF")
    if isinstance(cf, pikepdf.Dictionary):
        aes = any(str(d.get("/CFM", "")) in ("/AESV2", "/AESV3") for _, d in cf.items()
                  if isinstance(d, pikepdf.Dictionary))
    plain = not bool(enc.get("/EncryptMetadata", True))
    P = int(enc.get("/P", -4)) & 0xFFFFFFFF
    ids = pdf.trailer.get("/ID")
    fid = bytes(ids[0])[:32] if isinstance(ids, pikepdf.Array) and len(ids) else b""
    pwn = 48 if R in (5, 6) else 32

    def field(key, n):
        v = enc.get(key)
        b = bytes(v) if isinstance(v, pikepdf.String) else b""
        return (b + bytes(n))[:n]

    perms = enc.get("/Perms")
    permslen = 16 if isinstance(perms, pikepdf.String) else 0
    m = re.search(rb"stream\r?\n", whole)
    stream = whole[m.end():m.end() + 4096] if m else b""
    flags = (1 if plain else 0) | (4 if aes else 0) | 0x20
    data = (bytes([R & 7, length & 0xFF, flags, 0, 0]) + struct.pack(">I", P) +
            bytes([permslen, len(fid)]) + field("/U", pwn) + field("/O", pwn) +
            field("/UE", 32) + field("/OE", 32) + field("/Perms", permslen) + fid + stream)
    put(outdir, "fuzz_decrypt", data, tag + "-decrypt")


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
                    if 0 < len(data) <= HOST_LIMIT:
                        put(outdir, "fuzz_pdfa_claim", data, tag + "-xmp")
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
                else:
                    chain_seed(outdir, obj, tag)
            elif typ == "/FontDescriptor":
                font_seeds(outdir, obj, tag)
            elif sub == "/Widget" or "/FT" in obj:
                widget_seeds(outdir, pdf, obj, tag)
        except Exception:
            continue


def content_seeds(outdir, pdf, tag):
    for i, page in enumerate(pdf.pages):
        if i >= PAGES_PER_FILE * 2:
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
            if i < 2:
                put(outdir, "fuzz_jov_tokenizer", b"\x00" + content[:HOST_LIMIT],
                    tag + "-p%d" % i)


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
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError()))
    signal.alarm(FILE_SECONDS)
    try:
        one_file(path, outdir)
    except Exception as e:
        print("%s: %r" % (path, e), file=sys.stderr)
    finally:
        signal.alarm(0)


def one_file(path, outdir):
    taken.clear()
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
        try:
            decrypt_seed(outdir, pdf, whole, tag)
        except Exception as e:
            print("%s: encryption: %r" % (path, e), file=sys.stderr)
        object_seeds(outdir, pdf, tag)
        content_seeds(outdir, pdf, tag)
        page_seeds(outdir, pdf, tag)
        text_seeds(outdir, pdf, tag)
    textflow_seeds(outdir, path, tag)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    files = sys.argv[2:]
    if not files:
        for root, _, names in os.walk("/usr/share"):
            files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    with ProcessPoolExecutor(max_workers=int(os.environ.get("SEED_JOBS", "4"))) as pool:
        for _ in pool.map(seeds_of, sorted(files), [outdir] * len(files), chunksize=4):
            pass
    for target in sorted(os.listdir(outdir)):
        print("%s: %d" % (target, len(os.listdir(os.path.join(outdir, target)))))


if __name__ == "__main__":
    main()
