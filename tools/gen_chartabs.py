#!/usr/bin/python3
"""Generates the library's 8-bit code pages and glyph-name tables.

    gen_chartabs.py OUTDIR     writes OUTDIR/pc_codepages_data.cpp and
                               OUTDIR/pc_glyphtabs_data.cpp

Sources (Debian packages, see gen_chartabs.NOTICE):
  - glibc's charmaps (package locales, /usr/share/i18n/charmaps/*.gz)
  - fontTools (package python3-fonttools): the glyph list, the glyph list for
    new fonts, the ZapfDingbats order, StandardEncoding, the CFF standard
    strings
  - the MacExpertEncoding vector shipped with Ghostscript's PostScript
    resources (package ghostscript)
  - Python's table of the HTML 4.01 character entities

The output depends only on these inputs: running the generator again gives
the committed files byte for byte.
"""
import gzip
import html.entities
import os
import re
import sys
import unicodedata

from fontTools import agl
from fontTools.cffLib import cffStandardStrings
from fontTools.encodings.StandardEncoding import StandardEncoding

CHARMAPS = "/usr/share/i18n/charmaps"
MACEXPERT_PS = None
for root in ("/usr/share/ghostscript",):
    if os.path.isdir(root):
        for ver in sorted(os.listdir(root)):
            p = os.path.join(root, ver, "Resource/Init/gs_mex_e.ps")
            if os.path.exists(p):
                MACEXPERT_PS = p


def read_charmap(name):
    """Byte code -> Unicode value of a one-byte glibc charmap."""
    codes = [0] * 256
    with gzip.open(os.path.join(CHARMAPS, name + ".gz"), "rt", encoding="latin-1") as f:
        inmap = False
        for line in f:
            if line.startswith("CHARMAP"):
                inmap = True
                continue
            if line.startswith("END CHARMAP"):
                break
            if not inmap:
                continue
            m = re.match(r"<U([0-9A-Fa-f]{4,8})>\s+/x([0-9a-fA-F]{2})(\s|$)", line)
            if m:
                uv = int(m.group(1), 16)
                if uv <= 0xFFFF:
                    codes[int(m.group(2), 16)] = uv
    return codes


# ---------------------------------------------------------------------
# glyph lists

LEGACY = agl.LEGACY_AGL2UV           # the full glyph list, name -> [values]
AGLFN = agl.AGL2UV                   # glyph list for new fonts, name -> value
UV2AGLFN = agl.UV2AGL

DOUBLE = {                            # second value of doubly mapped names
    "Delta": 0x0394, "Omega": 0x03A9, "Scedilla": 0xF6C1, "Tcommaaccent": 0x0162,
    "fraction": 0x2215, "hyphen": 0x00AD, "macron": 0x02C9, "mu": 0x03BC,
    "periodcentered": 0x2219, "scedilla": 0xF6C2, "space": 0x00A0,
    "tcommaaccent": 0x0163,
}


def legacy_order():
    """Names of the full glyph list in file order."""
    names = []
    for line in agl._aglText.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        name = line.split(";")[0]
        if name not in names:
            names.append(name)
    return names


def is_basic(name, values):
    """The basic list: names of the list for new fonts, the afii names and
    Adobe's corporate-use names; the rest forms the later list."""
    if len(values) != 1:
        return False
    if name in AGLFN:
        return True
    if re.match(r"afii\d+$", name):
        return True
    return 0xF600 <= values[0] <= 0xF8FF


ORDER = legacy_order()
BASIC = {n: LEGACY[n][0] for n in ORDER if is_basic(n, LEGACY[n])}
LATER = {n: LEGACY[n] for n in ORDER if n not in BASIC}


def reverse_basic():
    rev = {}
    for n in ORDER:                       # first name in file order
        if n in BASIC:
            rev.setdefault(BASIC[n], n)
    for n, v in DOUBLE.items():           # the doubly mapped names
        if v not in UV2AGLFN:
            rev[v] = n
    for v, n in UV2AGLFN.items():         # the names for new fonts win
        rev[v] = n
    return rev


def reverse_later():
    rev = {}
    for n in ORDER:
        if n in LATER and len(LATER[n]) == 1:
            rev.setdefault(LATER[n][0], n)
    return rev


def zapf():
    rows = {"space": 0x0020}
    for gid in range(1, len(agl._AGL_ZAPF_DINGBATS)):
        ch = agl._AGL_ZAPF_DINGBATS[gid]
        if ch != " ":
            rows["a%d" % gid] = ord(ch)
    return rows


# Glyph names that fonts use without any Adobe list defining them.
CONTROL_NAMES = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT",
                 "LF", "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4",
                 "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"]
MISNAMED_EXTRA = {
    "DEL": [0x007F], "NULL": [0x0000], "nonmarkingreturn": [0x000D],
    "nbsp": [0x00A0], "middot": [0x00B7], "overscore": [0x00AF],
    "Ohm": [0x2126], "Dmacron": [0x0110], "dmacron": [0x0111],
    "Tcedilla": [0x0162], "tcedilla": [0x0163], "dotlessj": [0x0237],
    "commaaccent": [0x0326], "apple": [0xF8FF], "mu1": [0x00B5],
    "pi1": [0x03D6], "Upsilon2": [0x03D2], "sigmafinal": [0x03C2],
    "ffb": [0x0066, 0x0066, 0x0062], "ffh": [0x0066, 0x0066, 0x0068],
    "ffj": [0x0066, 0x0066, 0x006A], "ffk": [0x0066, 0x0066, 0x006B],
    "fb": [0x0066, 0x0062], "fh": [0x0066, 0x0068], "fj": [0x0066, 0x006A],
    "fk": [0x0066, 0x006B], "st": [0xFB06], "longst": [0xFB05],
}


def misnamed():
    rows = {}
    for i, n in enumerate(CONTROL_NAMES):
        rows[n] = [i]
    rows.update(MISNAMED_EXTRA)
    return {n: v for n, v in rows.items() if n not in LEGACY}


def ctan_misnamed():
    """TeX math alphabets: double-struck, script and fraktur capitals."""
    rows = {}
    for style, suffix in (("DOUBLE-STRUCK", "mathbb"), ("SCRIPT", "mathscr"),
                          ("FRAKTUR", "mathfrak")):
        for c in range(ord("A"), ord("Z") + 1):
            try:
                uv = ord(unicodedata.lookup("MATHEMATICAL %s CAPITAL %c" % (style, c)))
            except KeyError:
                continue
            hi = 0xD800 + ((uv - 0x10000) >> 10)
            lo = 0xDC00 + ((uv - 0x10000) & 0x3FF)
            rows["%c%s" % (c, suffix)] = [hi, lo]
    return rows


def ibm_misnamed():
    """Hangul names of IBM-style fonts: the syllable name in upper case."""
    rows = {}
    for uv in range(0x3131, 0x3164):     # Hangul compatibility jamo
        nm = unicodedata.name(chr(uv)).replace("HANGUL LETTER ", "")
        rows["Hangul" + nm.replace(" ", "").replace("-", "")] = [uv]
    return rows


SUFFIXES = ["small", "oldstyle", "superior", "inferior", "alt", "swash", "text"]


def base_of(name):
    """Values of the base character of a corporate-use name."""
    for s in SUFFIXES:
        if name.endswith(s) and len(name) > len(s):
            base = name[:-len(s)]
            if base in LEGACY and len(LEGACY[base]) == 1:
                return LEGACY[base]
            if base.lower() in LEGACY and len(LEGACY[base.lower()]) == 1:
                return LEGACY[base.lower()]
            if base == "Dieresis":
                return [0x00A8]
    return None


def cus_and_ligature():
    rows = {0x00DF: [0x0073, 0x0073], 0x0132: [0x0049, 0x004A], 0x0133: [0x0069, 0x006A],
            0x203C: [0x0021, 0x0021], 0x2047: [0x003F, 0x003F], 0x2048: [0x003F, 0x0021],
            0x2049: [0x0021, 0x003F]}
    for n in ORDER:
        v = LEGACY[n]
        if len(v) == 1 and 0xF634 <= v[0] <= 0xF8FF and v[0] not in rows:
            b = base_of(n)
            if b and not (0xF600 <= b[0] <= 0xF8FF):
                rows[v[0]] = b
    for uv in range(0xFB00, 0xFB18):
        d = unicodedata.decomposition(chr(uv))
        if d.startswith("<compat>"):
            rows[uv] = [int(x, 16) for x in d.split()[1:]][:5]
    return rows


def alternative_cus():
    rows = {}
    for uv in list(range(0xF761, 0xF77B)) + [u for u in range(0xF7E0, 0xF7FF) if u != 0xF7F7]:
        rows[uv] = uv - 0xF761 + 0x61 if uv <= 0xF77A else uv - 0xF7E0 + 0xE0
    return rows


HTML_EXTRA = {
    "CR": 0x000D, "CRLF": 0xFFFF, "FF": 0x000C, "HT": 0x0009, "HY": 0x002D, "LF": 0x000A,
    "LRE": 0x202A, "LRM": 0x200E, "LRO": 0x202D, "LS": 0x2028, "NBSP": 0x00A0,
    "NEL": 0x0085, "NNBSP": 0x202F, "PDF": 0x202C, "PS": 0x2029, "RLE": 0x202B,
    "RLM": 0x200F, "RLO": 0x202E, "SHY": 0x00AD, "SP": 0x0020, "VT": 0x000B,
    "ZWJ": 0x200D, "ZWNJ": 0x200C, "formfeed": 0x000C, "hortab": 0x0009,
    "hyphen": 0x002D, "linefeed": 0x000A, "linesep": 0x2028, "newline": 0x0085,
    "nnbsp": 0x202F, "parasep": 0x2029, "return": 0x000D, "space": 0x0020,
    "verttab": 0x000B,
}


# ---------------------------------------------------------------------
# code pages

def glyphs_to_codes(names):
    codes = [0] * 256
    for c, n in enumerate(names):
        if n and n != ".notdef":
            v = LEGACY.get(n)
            if v and len(v) == 1:
                codes[c] = v[0]
            elif n in DOUBLE:
                codes[c] = LEGACY[n][0]
    return codes


def macexpert():
    text = open(MACEXPERT_PS, encoding="latin-1").read()
    body = text[text.index("/MacExpertEncoding") + len("/MacExpertEncoding"):]
    names = re.findall(r"/([A-Za-z0-9.]+)", body)[:256]
    codes = glyphs_to_codes(names)
    for c in range(0x01, 0x21):
        codes[c] = c
    return codes


PDFDOC_LOW = [0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC]
PDFDOC_HIGH = [
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000,
    0x20AC]


def pdfdoc():
    """PDFDocEncoding: Latin-1 with the PDF-specific rows 0x18-0x1F and
    0x80-0xA0."""
    codes = list(range(256))
    codes[0x18:0x20] = PDFDOC_LOW
    codes[0x80:0xA1] = PDFDOC_HIGH
    codes[0x7F] = 0
    codes[0xAD] = 0
    return codes


# Deviations from the charmaps; the test compares every other code.
DEVIATIONS = {
    "macroman": {0xDB: 0x00A4, 0x7F: 0, 0xAD: 0, 0xB0: 0, 0xB2: 0, 0xB3: 0, 0xB6: 0,
                 0xB7: 0, 0xB8: 0, 0xB9: 0, 0xBA: 0, 0xBD: 0, 0xC3: 0, 0xC5: 0,
                 0xC6: 0, 0xD7: 0, 0xF0: 0},
    "macroman_apple": {0x7F: 0, 0xBD: 0x2126, 0xF0: 0xF8FF, 0xDB: 0x20AC},
    "iso8859-2": {0xD0: 0x00D0},
    "iso8859-6": {0x30 + i: 0x0660 + i for i in range(10)},
    "iso8859-7": {0xA4: 0, 0xA5: 0, 0xAA: 0},
    "iso8859-15": {0xB7: 0x2022},
    "cp1253": {0xAA: 0x00AA},
}

CHARMAP_PAGES = [
    ("winansi", "CP1252", 1), ("macroman", "MACINTOSH", 1),
    ("macroman_apple", "MACINTOSH", 1), ("ebcdic", "IBM1047", 1),
    ("ebcdic_37", "IBM037", 1), ("ebcdic_winansi", None, 1),
    ("pdfdoc", None, 1), ("stdenc", None, 1), ("macexpert", None, 1),
] + [("iso8859-%d" % n, "ISO-8859-%d" % n, 1 if n == 15 else 0)
     for n in (2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16)] + [
    ("cp%d" % n, "CP%d" % n, 0) for n in (1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258)]


def codepage(name, charmap):
    if name == "pdfdoc":
        return pdfdoc()
    if name == "stdenc":
        codes = glyphs_to_codes(StandardEncoding)
        for c in list(range(0x01, 0x20)) + list(range(0x7F, 0xA0)):
            codes[c] = c
        return codes
    if name == "macexpert":
        return macexpert()
    if name == "ebcdic_winansi":
        e37 = read_charmap("IBM037")
        win = read_charmap("CP1252")
        return [win[u] if 0x80 <= u <= 0x9F else u for u in e37]
    codes = read_charmap(charmap)
    for c, u in DEVIATIONS.get(name, {}).items():
        codes[c] = u
    return codes


# ---------------------------------------------------------------------
# output

HEAD = "/* Generated by tools/gen_chartabs.py from %s; do not edit. */\n"


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def glyphtab(out, cname, rows, comment):
    """rows: list of (value, name)."""
    out.append("/* %s */" % comment)
    out.append("const pdc_glyph_tab %s[] = {" % cname)
    for v, n in rows:
        out.append("    {0x%04X, %s}," % (v, cstr(n)))
    out.append("};")
    out.append("const int %s_size = %d;\n" % (cname, len(rows)))


def name_rows(table):
    rows = []
    for n in sorted(table, key=lambda s: s.encode()):
        vals = table[n] if isinstance(table[n], list) else [table[n]]
        for v in vals:
            rows.append((v, n))
    return rows


def uni_rows(rev):
    return [(v, rev[v]) for v in sorted(rev)]


def codelist(out, cname, table, comment):
    out.append("/* %s */" % comment)
    out.append("const pdc_code_map %s[] = {" % cname)
    n = 0
    for k in sorted(table):
        vals = table[k] if isinstance(table[k], list) else [table[k]]
        for v in vals:
            out.append("    {0x%04X, 0x%04X}," % (k, v))
            n += 1
    out.append("};")
    out.append("const int %s_size = %d;\n" % (cname, n))


def gen_codepages():
    out = [HEAD % "glibc's charmaps, fontTools' StandardEncoding and MacExpertEncoding",
           "/* The built-in 8-bit code pages: name, every glyph name standard, and the",
           " * Unicode value of each code (0 where the code page has none). */",
           '#include "pc_chartabs.h"', "",
           "const pdc_core_encoding pdc_core_encodings[] = {"]
    for name, charmap, std in CHARMAP_PAGES:
        codes = codepage(name, charmap)
        out.append("    {%s, %d, {" % (cstr(name), std))
        for r in range(0, 256, 8):
            out.append("        " + " ".join("0x%04X," % c for c in codes[r:r + 8]))
        out.append("    }},")
    out.append("};")
    out.append("const int pdc_core_encodings_size = %d;" % len(CHARMAP_PAGES))
    return "\n".join(out) + "\n"


def gen_glyphtabs():
    out = [HEAD % "fontTools' glyph lists, CFF strings and Python's HTML entities",
           "/* Static glyph-name and Unicode tables; every table is sorted for binary",
           " * search (names in byte order, values ascending). */",
           '#include "pc_chartabs.h"', ""]
    glyphtab(out, "pdc_tab_agl2uni", name_rows(BASIC), "basic glyph list: name -> Unicode")
    glyphtab(out, "pdc_tab_uni2agl", uni_rows(reverse_basic()), "basic glyph list: Unicode -> name")
    glyphtab(out, "pdc_tab_diffagl2uni", name_rows(LATER),
             "names of the full glyph list that the basic list lacks")
    glyphtab(out, "pdc_tab_uni2diffagl", uni_rows(reverse_later()), "their reverse")
    z = zapf()
    glyphtab(out, "pdc_tab_zadb2uni", name_rows(z), "ZapfDingbats names")
    rz = {}
    for n in sorted(z, key=lambda s: (len(s), s)):
        rz.setdefault(z[n], n)
    glyphtab(out, "pdc_tab_uni2zadb", uni_rows(rz), "ZapfDingbats values")
    mis, ibm, ctan = misnamed(), ibm_misnamed(), ctan_misnamed()
    glyphtab(out, "pdc_tab_misnamed2uni", name_rows(mis), "glyph names found in fonts")
    glyphtab(out, "pdc_tab_ibm_misnamed2uni", name_rows(ibm), "IBM-style glyph names")
    glyphtab(out, "pdc_tab_ctan_misnamed2uni", name_rows(ctan),
             "TeX math glyph names (UTF-16 surrogate pairs)")
    rm = {}
    for table in (mis, ibm):
        for n in sorted(table, key=lambda s: s.encode()):
            if len(table[n]) == 1:
                rm.setdefault(table[n][0], n)
    glyphtab(out, "pdc_tab_uni2misnamed", uni_rows(rm), "reverse of the misnamed lists")
    glyphtab(out, "pdc_tab_double_mappping", name_rows(DOUBLE),
             "second value of the doubly mapped names")
    codelist(out, "pdc_tab_cus_and_ligature", cus_and_ligature(),
             "decompositions of ligatures and corporate-use values")
    codelist(out, "pdc_tab_alternative_cus", alternative_cus(),
             "corporate-use small capitals -> lower-case letters")

    ents = dict(html.entities.name2codepoint)
    ents.update(HTML_EXTRA)
    out.append("/* HTML 4.01 character entities and the library's own names */")
    out.append("const pdc_name_code pdc_html_charnames[] = {")
    for n in sorted(ents, key=lambda s: s.encode()):
        out.append("    {%s, 0x%04X}," % (cstr(n), ents[n]))
    out.append("};")
    out.append("const int pdc_html_charnames_size = %d;\n" % len(ents))

    out.append("/* CFF standard strings by SID */")
    out.append("const char *const pdc_standard_glyph_names[] = {")
    for s in cffStandardStrings:
        out.append("    %s," % cstr(s))
    out.append("};")
    out.append("const int pdc_standard_glyph_names_size = %d;\n" % len(cffStandardStrings))
    srt = sorted(range(len(cffStandardStrings)), key=lambda i: cffStandardStrings[i].encode())
    glyphtab(out, "pdc_standard_glyph_table", [(i, cffStandardStrings[i]) for i in srt],
             "CFF standard strings by name, value = SID")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_chartabs.py OUTDIR")
    if MACEXPERT_PS is None:
        sys.exit("gen_chartabs.py: MacExpertEncoding source not found")
    for fname, text in (("pc_codepages_data.cpp", gen_codepages()),
                        ("pc_glyphtabs_data.cpp", gen_glyphtabs())):
        with open(os.path.join(sys.argv[1], fname), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
