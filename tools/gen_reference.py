#!/usr/bin/env python3
"""Writes the library's reference (docs/reference/*.md) from the tables the
code is built from: the API table (p_api_table.def), the parameter table
(p_params.cpp), the option tables (every pdc_defopt array and the keyword
lists they name) and the message lists (*_errors.def).

  gen_reference.py           rewrite docs/reference/
  gen_reference.py --check   exit 1 (with a diff) when docs/reference/
                             differs from what the code gives
"""
import difflib
import os
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIBS = ROOT / "libs"
OUT = ROOT / "docs" / "reference"


def read(path):
    return path.read_text(encoding="utf-8")


def sources():
    for d in ("pdcore", "font", "pdpage", "jov", "kestro"):
        for f in sorted((LIBS / d).glob("*.cpp")):
            yield f


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def split_args(text):
    """Splits a macro's or initializer's argument text at top-level commas."""
    args, depth, cur, quote = [], 0, "", None
    i = 0
    while i < len(text):
        c = text[i]
        if quote:
            cur += c
            if c == "\\" and i + 1 < len(text):
                cur += text[i + 1]
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            cur += c
        elif c in "([{":
            depth += 1
            cur += c
        elif c in ")]}":
            depth -= 1
            cur += c
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        args.append(cur.strip())
    return args


def balanced(text, start):
    """The text from the bracket at start to its partner, inclusive."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    open_c = text[start]
    close_c = pairs[open_c]
    depth, i, quote = 0, start, None
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == open_c:
            depth += 1
        elif c == close_c:
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
        i += 1
    raise ValueError("unbalanced text")


def c_string(tok):
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', tok)
    return "".join(p.encode("latin-1", "backslashreplace").decode("unicode_escape") for p in parts)


def md(text):
    return text.replace("|", "\\|").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------- scopes

def scope_bits():
    text = strip_comments(read(LIBS / "kestro" / "p_intern.h"))
    enum = re.search(r"enum pdf_state \{(.*?)\};", text, re.S).group(1)
    bits = {}
    for name, value in re.findall(r"pdf_state_(\w+)\s*=\s*(\d+)", enum):
        bits[name] = int(value)
    defines = {}
    for name, expr in re.findall(r"#define pdf_state_(\w+)\s*\\?\s*\n?\s*([^\n]+)", text):
        defines[name] = expr.strip()
    return bits, defines


BITS, STATE_DEFINES = scope_bits()
SCOPE_ORDER = [n for n in BITS if n not in ("error", "glyphignore")]


def eval_scope(expr, macros):
    expr = expr.strip()
    total = 0
    for tok in re.findall(r"[A-Za-z_]\w*|\d+", expr):
        if tok.isdigit():
            total |= int(tok)
        elif tok.startswith("pdf_state_"):
            name = tok[len("pdf_state_"):]
            if name in BITS:
                total |= BITS[name]
            elif name in STATE_DEFINES:
                total |= eval_scope(STATE_DEFINES[name], macros)
        elif tok in macros:
            total |= eval_scope(macros[tok], macros)
    return total


def scope_names(mask):
    if mask == 0:
        return "any (no scope check)"
    if mask & 511 == 511:
        return "any"
    return ", ".join(n for n in SCOPE_ORDER if mask & BITS[n])


# ---------------------------------------------------------------- functions

def api_table():
    head = strip_comments(read(LIBS / "kestro" / "p_api_table.h"))
    macros = {}
    for name, expr in re.findall(r"#define (KS_\w+)\s+((?:[^\n\\]|\\\n)+)", head):
        macros[name] = expr.replace("\\\n", " ")
    text = strip_comments(read(LIBS / "kestro" / "p_api_table.def"))
    rows = []
    for m in re.finditer(r"KESTRO_API\(", text):
        args = split_args(balanced(text, m.end() - 1)[1:-1])
        slot, name, kind, neutral, scope, flags, state, params = args[:8]
        call = args[10]
        depr = re.search(r"KF_DEPR\((\d+)\)", flags)
        params = re.sub(r"\s+", " ", params.strip()[1:-1])
        inner = re.match(r"\s*(pdf__\w+|\w+)\s*\(", call)
        rows.append({
            "slot": int(slot), "name": name, "kind": kind, "params": params,
            "scope": eval_scope(scope, macros) if scope not in ("KS_NONE", "KS_SIMPLE") else 0,
            "deprecated": int(depr.group(1)) if depr else 0,
            "unsupported": "KF_UNSUPP" in flags,
            "later": state.startswith("LATER"),
            "call": inner.group(1) if inner else "",
        })
    return rows


RESULT = {"VOID": "void", "HANDLE": "handle (-1 on error)", "BOOL": "1, 0 or -1",
          "INT": "int", "DOUBLE": "double", "STRING": "string", "OTHER": "see the declaration"}


def functions_md(api):
    out = ["# Functions", "",
           "Every function of the C interface (kestro.h), in alphabetical order. *Scopes* are the",
           "states in which a call is allowed; a call in another scope raises 2100 \"Function must",
           "not be called in '...' scope\". Functions of a library object take it as `p`.", "",
           "| Function | Parameters | Result | Scopes | Note |", "|---|---|---|---|---|"]
    for r in sorted(api, key=lambda r: r["name"].lower()):
        note = []
        if r["deprecated"]:
            note.append("deprecated since %d" % r["deprecated"])
        if r["unsupported"] or r["later"]:
            note.append("not supported")
        out.append("| `%s` | `%s` | %s | %s | %s |" % (
            r["name"], md(r["params"]), RESULT.get(r["kind"], r["kind"]),
            scope_names(r["scope"]), "; ".join(note)))
    out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- keyword lists and option tables

def keyword_lists(texts):
    lists = {}
    for text in texts.values():
        for m in re.finditer(r"pdc_keyconn\s+(\w+)\s*\[\s*\w*\s*\]\s*=\s*\{", text):
            body = balanced(text, m.end() - 1)[1:-1]
            words = re.findall(r'\{\s*("(?:[^"\\]|\\.)*")\s*,', body)
            lists.setdefault(m.group(1), [c_string(w) for w in words])
    return lists


TYPES = {"BOOLEAN": "boolean", "STRING": "string", "KEYWORD": "keyword", "INTEGER": "integer",
         "FLOAT": "float", "DOUBLE": "float", "SCALAR": "keyword or float", "UNICODE": "unichar",
         "POLYLINE": "polyline", "STRINGHANDLE": "string handle"}

FLAGS = {"REQUIRED": "required", "PERCENT": "percent allowed", "PERCENTRANGE": "percent range",
         "CASESENSITIVE": "case-sensitive", "KEYWORDSONLY": "keywords only",
         "ORVALUES": "several keywords combined", "NONZERO": "non-zero",
         "DEPRECATED7": "deprecated", "DEPRECATED8": "deprecated", "FILENAME": "file name",
         "EVENCOUNT": "even number of values", "ODDCOUNT": "odd number of values",
         "BOX": "box", "CIRCLE": "circle", "BEZIER": "Bezier curve", "CLOSED": "closed",
         "PAIRS": "pairs", "FIRSTKEYWORD": "first value may be a keyword",
         "PDF13": "PDF 1.3", "PDF14": "PDF 1.4", "PDF15": "PDF 1.5", "PDF16": "PDF 1.6",
         "PDF17": "PDF 1.7", "PDF17EXT3": "PDF 1.7ext3", "PDF20": "PDF 2.0"}

NUMBERS = {"PDC_INT_MAX": 2147483647, "PDC_USHRT_MAX": 65535, "PDC_FLOAT_MAX": 1e18,
           "PDC_FLOAT_MIN": -1e18}


def number(tok, consts):
    tok = tok.strip()
    if tok in NUMBERS:
        return NUMBERS[tok]
    if tok in consts:
        return consts[tok]
    tok = tok.rstrip("uUlLfF") if re.match(r"^-?[\d.]+(e[-+]?\d+)?[uUlLfF]*$", tok) else tok
    try:
        return float(tok)
    except ValueError:
        m = re.match(r"^\(?\s*(-?)\s*(\w+)\s*\)?$", tok)
        if m and m.group(2) in NUMBERS:
            return -NUMBERS[m.group(2)] if m.group(1) else NUMBERS[m.group(2)]
        if m and m.group(2) in consts:
            return -consts[m.group(2)] if m.group(1) else consts[m.group(2)]
        return tok


def fmt_num(v):
    if isinstance(v, str):
        return "`%s`" % v
    if v >= 1e18:
        return "∞"
    if v <= -1e18:
        return "-∞"
    if v == 2147483647:
        return "2^31-1"
    if v == int(v):
        return str(int(v))
    return ("%g" % v)


def constants(texts):
    consts = {}
    for text in texts.values():
        for name, value in re.findall(r"#define\s+(PDC?_\w+|PDF_\w+)\s+\(?(-?[\d.]+)\)?\s*$", text, re.M):
            consts.setdefault(name, float(value))
        for name, value in re.findall(r"constexpr\s+\w+\s+(\w+)\s*=\s*(-?[\d.]+)\s*;", text):
            consts.setdefault(name, float(value))
    return consts


def row_macros(texts):
    """The macros that stand for option rows (their expansion holds a row),
    by name: their parameters (None for an object-like macro) and text."""
    defs = {}
    for text in texts.values():
        for m in re.finditer(r"^[ \t]*#define[ \t]+(\w+)(\([^)]*\))?[ \t]+((?:[^\n\\]|\\\n|\\)*)",
                             text, re.M):
            params = [a.strip() for a in m.group(2)[1:-1].split(",")] if m.group(2) else None
            defs.setdefault(m.group(1), (params, m.group(3).replace("\\\n", " ")))
    rows = {n for n, (_, body) in defs.items() if "PDC_OT_" in body}
    grown = True
    while grown:
        grown = False
        for n, (_, body) in defs.items():
            if n not in rows and any(re.search(r"\b%s\b" % r, body) for r in rows):
                rows.add(n)
                grown = True
    return {n: defs[n] for n in rows}


def expand_rows(text, macros, depth=0):
    """A table's text with the row macros in it replaced by their rows."""
    if depth > 10 or not macros:
        return text
    pat = re.compile(r"\b(%s)\b" % "|".join(sorted(macros, key=len, reverse=True)))
    out, pos = "", 0
    for m in pat.finditer(text):
        if m.start() < pos:
            continue
        params, body = macros[m.group(1)]
        end = m.end()
        if params is not None:
            call = re.match(r"\s*\(", text[end:])
            if not call:
                continue
            argtext = balanced(text, end + call.end() - 1)
            args = split_args(argtext[1:-1])
            for name, value in zip(params, args):
                body = re.sub(r"\b%s\b" % re.escape(name), lambda _: value, body)
            end += call.end() - 1 + len(argtext)
        out += text[pos:m.start()] + body
        pos = end
    out += text[pos:]
    return out if out == text else expand_rows(out, macros, depth + 1)


def option_tables(texts, consts, macros):
    tables = {}
    for path, text in texts.items():
        for m in re.finditer(r"pdc_defopt\s+(\w+)\s*\[\s*\w*\s*\]\s*=\s*\{", text):
            body = expand_rows(balanced(text, m.end() - 1)[1:-1], macros)
            # a table holds rows and its end; anything else is a way of
            # adding rows that the generator does not follow
            strange = [a for a in split_args(body) if not a.startswith("{") and a != "PDC_OPT_TERMINATE"]
            if strange:
                raise SystemExit("gen_reference: %s in %s holds %s: the generator needs updating"
                                 % (m.group(1), path.name, ", ".join(strange)))
            rows = []
            for e in re.finditer(r"\{", body):
                if e.start() > 0 and body[e.start() - 1] not in " \n\t,":
                    continue
                entry = balanced(body, e.start())[1:-1]
                a = split_args(entry)
                if len(a) < 8 or not a[0].startswith('"'):
                    continue
                rows.append({
                    "name": c_string(a[0]),
                    "type": a[1].replace("PDC_OT_", ""),
                    "flags": [f.strip().replace("PDC_OF_", "") for f in a[2].split("|")
                              if f.strip().startswith("PDC_OF_")],
                    "min": number(a[3], consts), "max": number(a[4], consts),
                    "lo": number(a[5], consts), "hi": number(a[6], consts),
                    "keys": a[7].strip(),
                })
            # several files may use one local name: keep each apart
            key = m.group(1)
            if key in tables:
                key = "%s (%s)" % (m.group(1), path.stem)
            tables[key] = {"rows": rows, "file": path, "pos": m.start(), "name": m.group(1)}
    return tables


def functions_of(text):
    """(name, start, end) of each function defined at the left margin."""
    out = []
    for m in re.finditer(r"^[A-Za-z_][\w:<>,\s\*&]*?\b(\w+)\s*\([^;{]*?\)\s*(?:const\s*)?\n?\{", text, re.M | re.S):
        start = text.index("{", m.end() - 1)
        try:
            body = balanced(text, start)
        except ValueError:
            continue
        out.append((m.group(1), m.start(), start + len(body)))
    return out


def assign_tables(api, tables, texts):
    """Which public function takes which option table. A table or table
    getter named after a function belongs to it; otherwise the tables that
    the function's entry parses with, followed through the parsers and
    table getters it calls."""
    withopts = [r for r in api if re.search(r"\boptlist\b", r["params"])
                and not r["unsupported"] and not r["later"]]
    names = {r["name"][4:]: r["name"] for r in withopts}
    funcs, getters = {}, set()
    for path, text in texts.items():
        for fname, start, end in functions_of(text):
            funcs.setdefault(fname, []).append((path, text[start:end]))
        getters.update(re.findall(r"const pdc_defopt \*(\w+)\s*\(\s*\w*[^)]*\)\s*\n?\{", text))
    tnames = {t["name"] for t in tables.values()}

    def bodies(fn, path):
        """A file's own (anonymous-namespace) function first."""
        own = [e for e in funcs.get(fn, []) if e[0] == path]
        return own or funcs.get(fn, [])

    def stem(n):
        n = re.sub(r"^(pdf_get_|pdf_|pdc_|qorm_)", "", n)
        return re.sub(r"_(options|rows|row|option_group)$", "", n)

    def by_name(n):
        s = stem(n)
        for fn, pub in names.items():
            flat = re.sub(r"^qorm_", "", fn).replace("_", "")
            if s in (fn, fn.replace("_ext", "")) or s.replace("_", "") == flat or \
                    fn.endswith("_" + s) and s.endswith("block"):
                yield pub

    def expand(getter, path, seen):
        found = set()
        for where, body in bodies(getter, path):
            found |= {t for t in tnames if re.search(r"\b%s\b" % t, body)}
            for callee in set(re.findall(r"\b(\w+)\s*\(", body)):
                if callee not in seen and (callee in getters or callee == "build_table"):
                    seen.add(callee)
                    found |= expand(callee, where, seen | {callee})
        return found

    def aliases(body):
        """optlist and the local names it is copied to."""
        names = {"optlist"}
        names.update(re.findall(r"\b(\w+)\s*=\s*optlist\s*;", body))
        names.update(re.findall(r"\b(\w+)\s*\(\s*optlist\s*\)\s*;", body))
        return "|".join(sorted(names))

    def in_parses(body, path, alias):
        found = set()
        # parses of the list itself (a suboption's list has another name)
        arg = r"\s*[\w>.-]+\s*,\s*(?:%s)\b" % alias
        pat = (r"(pdc_parse_optionlist\w*\s*\(%s|pdc_optlist_guard\s+\w+\s*\(%s|"
               r"const pdc_defopt \*\w+\s*=)[^;]*") % (arg, arg)
        for m in re.finditer(pat, body):
            seg = m.group(0)
            found |= {t for t in tnames if re.search(r"\b%s\b" % t, seg)}
            for g in set(re.findall(r"\b(\w+)\s*\(", seg)):
                if g in getters:
                    found |= expand(g, path, {g})
        return found

    def reach(fn, path, depth, seen):
        found = set()
        for where, body in bodies(fn, path):
            alias = aliases(body)
            found |= in_parses(body, where, alias)
            if depth == 0:
                continue
            # the calls that hand the option list on
            for stmt in body.split(";"):
                if not re.search(r"\b(?:%s)\b" % alias, stmt):
                    continue
                for callee in set(re.findall(r"\b(\w+)\s*\(", stmt)):
                    if callee in seen or callee not in funcs or callee in getters:
                        continue
                    seen.add(callee)
                    found |= reach(callee, where, depth - 1, seen)
        return found

    takes, owned = {}, {}
    for n in list(tnames) + sorted(getters):
        for pub in by_name(n):
            got = {n} if n in tnames else expand(n, None, {n})
            takes.setdefault(pub, set()).update(got)
            for t in got:
                owned.setdefault(t, set()).add(pub)
    for r in withopts:
        entry = r["call"] if r["call"] in funcs else r["name"]
        for t in reach(entry, None, 3, {entry}):
            # a sibling's own table (fill_imageblock and fill_pdfblock
            # share one parser) stays with the sibling
            sibling = lambda o: o.rsplit("_", 1)[0] == r["name"].rsplit("_", 1)[0]
            if t not in owned or r["name"] in owned[t] or not all(sibling(o) for o in owned[t]):
                takes.setdefault(r["name"], set()).add(t)
    return {k: v for k, v in takes.items() if v}


def option_row(row, keylists):
    t = TYPES.get(row["type"], row["type"].lower().replace("handle", " handle"))
    count = row["min"], row["max"]
    if count == (1, 1):
        n = "1"
    elif all(isinstance(c, (int, float)) for c in count):
        n = "%s–%s" % (fmt_num(count[0]), fmt_num(count[1]))
    else:
        n = "%s–%s" % count
    rng = ""
    if row["type"] in ("INTEGER", "FLOAT", "DOUBLE", "SCALAR"):
        rng = "%s … %s" % (fmt_num(row["lo"]), fmt_num(row["hi"]))
    elif row["type"] in ("STRING", "UNICODE"):
        rng = "length %s … %s" % (fmt_num(row["lo"]), fmt_num(row["hi"]))
    keys = ""
    if row["keys"] not in ("nullptr", "NULL", "0"):
        words = keylists.get(row["keys"])
        keys = ", ".join("`%s`" % md(w) for w in words) if words else "`%s`" % row["keys"]
    flags = ", ".join(FLAGS[f] for f in row["flags"] if f in FLAGS)
    return "| `%s` | %s | %s | %s | %s | %s |" % (md(row["name"]), t, n, rng, keys, flags)


def options_md(api, tables, takes, keylists):
    out = ["# Option lists", "",
           "The options each function takes in its option list, from the option tables the parser",
           "checks against. *Values* is how many values the option takes (a list of more than one",
           "goes in braces); *Range* the allowed numbers or text lengths; *Keywords* the words it",
           "accepts (for a keyword or keyword-or-number option). Options of the global scope, set",
           "with `PDF_set_option`, are listed under that function. A default is not part of these",
           "tables: an option not given keeps the state the function starts from.", ""]
    used = set()
    order = sorted(takes, key=str.lower)
    out.append("Functions with option lists: " + ", ".join("[`%s`](#%s)" % (f, f.lower()) for f in order) + ".")
    out.append("")
    for fn in order:
        out.append("## %s" % fn)
        out.append("")
        rows = {}
        for tname in sorted(takes[fn]):
            used.add(tname)
            for key, t in tables.items():
                if t["name"] == tname:
                    for row in t["rows"]:
                        rows.setdefault(row["name"], row)
        out.append("| Option | Type | Values | Range | Keywords | Notes |")
        out.append("|---|---|---|---|---|---|")
        for name in sorted(rows, key=str.lower):
            out.append(option_row(rows[name], keylists))
        out.append("")
    rest = [k for k, t in sorted(tables.items()) if t["name"] not in used and t["rows"]]
    if rest:
        out.append("## Suboption lists")
        out.append("")
        out.append("Option lists given as the value of another option (for example an action's, an")
        out.append("event's, a layer's or a shadow's settings), by the table they are read with.")
        out.append("")
        for key in rest:
            t = tables[key]
            out.append("### %s" % key)
            out.append("")
            out.append("| Option | Type | Values | Range | Keywords | Notes |")
            out.append("|---|---|---|---|---|---|")
            for row in sorted(t["rows"], key=lambda r: r["name"].lower()):
                out.append(option_row(row, keylists))
            out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- parameters

def parameters_md(texts):
    path = LIBS / "kestro" / "p_params.cpp"
    text = strip_comments(texts[path])
    macros = dict(re.findall(r"constexpr int (S_\w+)\s*=\s*([^;]+);", text))
    block = re.search(r"#define PDF_PARAMETERS(.*?)\n\s*\n", text, re.S).group(1)
    rows = re.findall(r'X\((\w+),\s*"([^"]*)",\s*(\d+),\s*(\d+),\s*(-?\d+),\s*(\w+)\)', block)
    funcs = {n: text[s:e] for n, s, e in functions_of(text)}
    setters = [("PDF_set_parameter", "pdf__set_parameter"), ("PDF_set_value", "pdf__set_value"),
               ("PDF_get_parameter", "pdf__get_parameter"), ("PDF_get_value", "pdf__get_value")]
    out = ["# Parameters", "",
           "Names for `PDF_set_parameter` (text value), `PDF_set_value` (number), `PDF_get_parameter`",
           "and `PDF_get_value`, with the scopes in which they may be set. A parameter marked",
           "*internal* is for the library's bindings and tests. `PDF_set_option` takes its own",
           "options (see options.md).", "",
           "| Parameter | Set text | Set number | Get text | Get number | Scopes | Note |",
           "|---|---|---|---|---|---|---|"]
    for ident, name, modzero, getscope, depr, scope in rows:
        cells = []
        for _, internal in setters:
            body = funcs.get(internal, "")
            cells.append("yes" if re.search(r"\bcase PP_%s\b" % re.escape(ident), body) else "")
        note = ""
        if int(depr) == -1:
            note = "internal"
        elif int(depr) > 0:
            note = "deprecated since %s" % depr
        out.append("| `%s` | %s | %s | %s | %s | %s | %s |" % (
            name, *cells, scope_names(eval_scope(scope, macros)), note))
    out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- errors

ERROR_FILES = [("pdcore/pc_errors.def", "Core (1000–1999)"),
               ("kestro/p_errors.def", "Library (2000–3999)"),
               ("jov/jov_errors.def", "Import"),
               ("pdpage/pdp_errors.def", "Content scanner"),
               ("font/fnt_errors.def", "Fonts")]


def errors_md():
    out = ["# Messages", "",
           "Every numbered message. `PDF_get_errnum` gives the number and `PDF_get_errmsg` the text,",
           "with `$1`, `$2` … replaced by the details of the case. Under `errorpolicy=return` a",
           "function that can fail returns -1 instead of raising, and these tell why.", ""]
    for rel, title in ERROR_FILES:
        path = LIBS / rel
        if not path.exists():
            continue
        text = strip_comments(read(path))
        rows = []
        for m in re.finditer(r"\w+_ERRDEF\(", text):
            a = split_args(balanced(text, m.end() - 1)[1:-1])
            rows.append((int(a[1]), c_string(a[3])))
        if not rows:
            continue
        out.append("## %s" % title)
        out.append("")
        out.append("| Number | Message |")
        out.append("|---|---|")
        for num, msg in sorted(rows):
            out.append("| %d | %s |" % (num, md(msg)))
        out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- overview

def cmap_dir(texts):
    text = texts[LIBS / "font" / "ft_cid.cpp"]
    return re.search(r'#define KESTRO_CMAP_DIR "([^"]+)"', text).group(1)


def search_paths(texts):
    text = strip_comments(texts[LIBS / "pdcore" / "pc_resource.cpp"])
    roots = re.findall(r'"([^"]*)"', re.search(r"rootdirectories\[\] = \{(.*?)\};", text, re.S).group(1))
    pats = re.findall(r'"([^"]*)"', re.search(r"defsearchpathlist\[\] = \{(.*?)\};", text, re.S).group(1))
    cats = re.findall(r'\{"(\w+)", pdc_\w+\}', re.search(r"pdc_rescategories\[\] = \{(.*?)\};", text, re.S).group(1))
    return roots, pats, cats


def readme_md(api, texts, counts):
    roots, pats, cats = search_paths(texts)
    root_txt = " and ".join("`%s`" % ("$HOME" if r == "%s" else r) for r in roots)
    # the patterns take the root, the product name and the major.minor version
    pat_txt = ", ".join("`%s`" % (p % ("<root>", "Kestro", "<major>.<minor>")[:p.count("%s")])
                        for p in pats)
    return "\n".join([
        "# Kestro reference", "",
        "Generated by `tools/gen_reference.py` from the tables the library is built from;",
        "a test fails when this text and the code differ. Do not edit by hand.", "",
        "- [functions.md](functions.md): the %d functions, their parameters and the scopes they are allowed in" % counts["functions"],
        "- [options.md](options.md): the %d option names of the option lists, by function" % counts["options"],
        "- [parameters.md](parameters.md): the %d parameters of `PDF_set_parameter`, `PDF_set_value`, `PDF_get_parameter` and `PDF_get_value`" % counts["parameters"],
        "- [errors.md](errors.md): the %d numbered messages" % counts["errors"], "",
        "## Threads", "",
        "One library object (`PDF_new`) per thread is the supported way to use threads: objects",
        "share no mutable state, so threads that each work with their own object, their own",
        "documents and their own output need no locking. One object must never be used by two",
        "threads at once, nor a handle of one object with another object.", "",
        "## Run-time data", "",
        "The library reads these files at run time; nothing else is read unless a call names it.", "",
        "- **CMaps** of the predefined CJK encodings (for example `UniGB-UCS2-H`, `GB-EUC-H`) from",
        "  poppler-data's folder `%s`, in the folder of the character collection" % cmap_dir(texts),
        "  (`Adobe-GB1/`, `Adobe-Japan1/` …). A `CMap` entry of the resource file names another",
        "  file for a CMap; a CMap file found in the search paths is taken from there first.",
        "- **The resource file** (UPR format): the file named by the option or parameter",
        "  `resourcefile`, else the one the environment variable `KESTRORESOURCEFILE` names, else",
        "  `kestro.upr` where the search paths find it (none is an error only when it was named).",
        "  Its sections are the resource categories " + ", ".join("`%s`" % c for c in cats) + ";",
        "  those that are parameters too (parameters.md) can also be set one entry at a time.",
        "- **Search paths**: `SearchPath` entries of the resource file and of `PDF_set_option`, and",
        "  below the roots %s the folders %s where they exist." % (root_txt, pat_txt),
        "  A file name from a document or a Block is looked for in the search paths only.",
        "- **Host fonts** through fontconfig's configuration (the library keeps a configuration of",
        "  its own and frees only that).",
        "- **Standard fonts** (the 14 core fonts) need no file: their metrics are built in.", ""])


def generate():
    texts = {f: read(f) for f in sources()}
    headers = {f: read(f) for d in ("pdcore", "font", "pdpage", "jov", "kestro")
               for f in sorted((LIBS / d).glob("*.h"))}
    alltexts = dict(texts)
    alltexts.update(headers)
    clean = {f: strip_comments(t) for f, t in alltexts.items()}
    api = api_table()
    keylists = keyword_lists(clean)
    consts = constants(clean)
    tables = option_tables({f: clean[f] for f in texts}, consts, row_macros(clean))
    takes = assign_tables(api, tables, {f: clean[f] for f in texts})
    names = set()
    for t in tables.values():
        names.update(r["name"] for r in t["rows"])
    # every option row of the code stands in a table the reference lists
    # (a row that comes in through a way the generator does not follow
    # would be left out silently)
    rows = {m.group(1) for t in clean.values()
            for m in re.finditer(r'\{\s*"([^"]+)"\s*,\s*PDC_OT_\w+', t)}
    unlisted = sorted(rows - names)
    if unlisted:
        raise SystemExit("gen_reference: option rows outside every table found: %s; the "
                         "generator needs updating" % ", ".join(unlisted))
    if len(api) < 100 or len(tables) < 50 or not keylists:
        raise SystemExit("gen_reference: the tables were not found where they were (%d functions, "
                         "%d option tables): the generator needs updating" % (len(api), len(tables)))
    errors = errors_md()
    params = parameters_md(texts)
    counts = {"functions": len(api), "options": len(names),
              "parameters": params.count("\n| `"), "errors": errors.count("\n| ") - errors.count("\n| Number")}
    return {
        "README.md": readme_md(api, texts, counts),
        "functions.md": functions_md(api),
        "options.md": options_md(api, tables, takes, keylists),
        "parameters.md": params,
        "errors.md": errors,
    }


def main():
    check = "--check" in sys.argv[1:]
    docs = generate()
    if not check:
        OUT.mkdir(parents=True, exist_ok=True)
        for name, text in docs.items():
            (OUT / name).write_text(text, encoding="utf-8")
        for old in OUT.glob("*.md"):
            if old.name not in docs:
                old.unlink()
        return 0
    failed = False
    for name, text in docs.items():
        path = OUT / name
        have = path.read_text(encoding="utf-8") if path.exists() else ""
        if have != text:
            failed = True
            sys.stdout.writelines(difflib.unified_diff(
                have.splitlines(True), text.splitlines(True),
                "docs/reference/%s (committed)" % name, "docs/reference/%s (from the code)" % name, n=1))
    extra = [p.name for p in OUT.glob("*.md") if p.name not in docs] if OUT.exists() else []
    if extra:
        failed = True
        print("not generated: %s" % ", ".join(extra))
    if failed:
        print("\nThe reference differs from the code: run tools/gen_reference.py and commit docs/reference/.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
