#!/usr/bin/python3
# Seeds for fuzz_deflate_walk: raw deflate streams made by zlib (every level
# and strategy, one sync-flushed stream per sample) and the Flate streams of
# the PDF files given, without their two-byte zlib header.
#
#     deflate_seeds.py OUT-DIR [FILE.pdf ...]
import os
import random
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
random.seed(7)
samples = [b"", b"a", b"hello world " * 50, bytes(range(256)) * 20, random.randbytes(3000),
           b"BT /F1 12 Tf 72 712 Td (Hello) Tj ET\n" * 40,
           bytes(random.choice(b"ab") for _ in range(5000)), b"\x00" * 20000]
n = 0
for data in samples:
    for level in (0, 1, 6, 9):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            with open(os.path.join(out, f"gen{n:03d}"), "wb") as f:
                f.write(c.compress(data) + c.flush())
            n += 1
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    with open(os.path.join(out, f"sync{n:03d}"), "wb") as f:
        f.write(c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(data[:100]) + c.flush())
    n += 1
if len(sys.argv) > 2:
    import pikepdf
    k = 0
    for path in sys.argv[2:]:
        with pikepdf.open(path) as pdf:
            for obj in pdf.objects:
                if isinstance(obj, pikepdf.Stream) and obj.get("/Filter") == pikepdf.Name("/FlateDecode"):
                    raw = obj.read_raw_bytes()
                    # one stream in twenty, up to 64 KB
                    if 50 < len(raw) < 65536 and random.random() < 0.05:
                        with open(os.path.join(out, f"pdf{k:04d}"), "wb") as f:
                            f.write(raw[2:])
                        k += 1
