"""Small PDF files written byte by byte, for the import tests: objects in
any order and generation, classic cross-reference sections and
cross-reference streams, incremental updates chained by /Prev, object
streams, and files with the cross-reference data left out.

    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    ...
    doc.section("classic", root=1)          # table + trailer + startxref
    doc.add(4, stream("0 0 1 rg 0 0 9 9 re f"), gen=1)
    doc.section("stream", root=1)           # an update as an /XRef stream
    open(path, "wb").write(doc.data)

Each section lists the objects added since the previous one (and the free
entries given to it) and points back to the previous section by /Prev."""
import zlib

HEADER = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"


def b(s):
    return s if isinstance(s, bytes) else s.encode("latin-1")


def stream(data, extra=""):
    """A stream object body with its data as given and a correct /Length."""
    data = b(data)
    return b"<</Length %d%s>>\nstream\n" % (len(data), b(extra)) + data + b"\nendstream"


def flate(data, extra=""):
    """A stream object body with its data Flate-compressed."""
    return stream(zlib.compress(b(data)), "/Filter/FlateDecode" + extra)


def obj(n, body, gen=0):
    return b"%d %d obj\n" % (n, gen) + b(body) + b"\nendobj\n"


def runs(numbers):
    """Consecutive runs [first, count] of sorted object numbers."""
    out = []
    for n in sorted(numbers):
        if out and out[-1][0] + out[-1][1] == n:
            out[-1][1] += 1
        else:
            out.append([n, 1])
    return out


class Doc:
    def __init__(self, header=HEADER):
        self.data = bytearray(b(header))
        self.pending = {}       # n -> entry tuple of the section to come
        self.prev = None        # offset of the last section
        self.size = 1           # highest object number + 1 so far

    def add(self, n, body, gen=0):
        """Appends object n; it is listed in the next section."""
        self.pending[n] = ("n", len(self.data), gen)
        self.data += obj(n, body, gen)
        self.size = max(self.size, n + 1)
        return self

    def raw(self, data):
        """Appends bytes as they are (comments, damage, trailers)."""
        self.data += b(data)
        return self

    def free(self, n, gen, nxt=0):
        """A free entry for n in the next section."""
        self.pending[n] = ("f", nxt, gen)
        self.size = max(self.size, n + 1)
        return self

    def objstm(self, n, objects, extra=""):
        """Object stream n holding objects {number: body}; they are listed
        in the next section as compressed entries (which only a
        cross-reference stream can say)."""
        head, body = [], b""
        for m, o in objects.items():
            head.append(b"%d %d" % (m, len(body)))
            body += b(o) + b"\n"
        head = b" ".join(head) + b"\n"
        self.add(n, flate(head + body, "/Type/ObjStm/N %d/First %d%s" %
                          (len(objects), len(head), extra)))
        for i, m in enumerate(objects):
            self.pending[m] = ("c", n, i)
            self.size = max(self.size, m + 1)
        return self

    def section(self, kind, root=1, size=None, extra="", number=None, first_free=True,
                widths=(1, 4, 2)):
        """Writes a cross-reference section for the pending entries, its
        trailer (or stream dictionary) and startxref.  kind "classic" or
        "stream"; size overrides /Size; number is the stream's object
        number (next free one by default); widths are a stream's /W.  The
        first section also gets the free entry 0."""
        if self.prev is None and first_free and 0 not in self.pending:
            self.pending[0] = ("f", 0, 65535)
        at = len(self.data)
        prev = b"" if self.prev is None else b"/Prev %d" % self.prev
        if kind == "classic":
            out = b"xref\n"
            for first, count in runs(self.pending):
                out += b"%d %d\n" % (first, count)
                for n in range(first, first + count):
                    k, f2, f3 = self.pending[n]
                    if k == "c":
                        raise ValueError("a classic table can't list compressed objects")
                    out += b"%010d %05d %s\r\n" % (f2, f3, k.encode())
            total = size if size is not None else self.size
            out += (b"trailer\n<</Size %d/Root %d 0 R" % (total, root) + prev + b(extra) +
                    b">>\nstartxref\n%d\n%%%%EOF\n" % at)
        else:
            num = number if number is not None else self.size
            self.pending[num] = ("n", at, 0)
            self.size = max(self.size, num + 1)
            rows = b""
            ns = sorted(self.pending)
            for n in ns:
                k, f2, f3 = self.pending[n]
                t = {"f": 0, "n": 1, "c": 2}[k]
                rows += b"".join(v.to_bytes(w, "big") for v, w in zip((t, f2, f3), widths))
            index = b" ".join(b"%d %d" % (f, c) for f, c in runs(ns))
            total = size if size is not None else self.size
            z = zlib.compress(rows)
            out = (b"%d 0 obj\n<</Type/XRef/Size %d/W[%d %d %d]/Index[%s]/Root %d 0 R" %
                   ((num, total) + tuple(widths) + (index, root)) + prev + b(extra) +
                   b"/Filter/FlateDecode/Length %d>>\nstream\n" % len(z) + z +
                   b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % at)
        self.data += out
        self.prev = at
        self.pending = {}
        return self


def one_page(contents, resources="", media="[0 0 200 100]", page_extra="", extra_objects=None):
    """Catalog 1, page tree 2, page 3 and its contents as object 4 (given
    as a body), more objects from 5; the document's objects, unwritten."""
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R>>")
    doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox%s/Contents 4 0 R%s%s>>" %
            (media, "/Resources" + resources if resources else "", page_extra))
    doc.add(4, contents)
    for n, body in sorted((extra_objects or {}).items()):
        doc.add(n, body)
    return doc
