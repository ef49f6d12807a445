#!/usr/bin/env python3
"""Every global name the library archive defines carries one of the
library's prefixes, so that it cannot clash with a client's own names.

    check_symbols.py libkestro.a [nm] [c++filt]

C names must begin with a prefix.  A C++ name counts by its outermost
name: the namespace, the class, or the free function itself must begin
with a prefix.  Instances of the standard library's templates (std::) and
the names the compiler and its runtimes reserve (leading "__", DW.ref.*)
are not the library's own."""
import re
import subprocess
import sys

PREFIXES = ("pdc_", "pdf_", "PDF_", "fnt_", "jov_", "JOV_", "pdp_", "qorm_")
# special names before the encoding they refer to (vtable, typeinfo,
# guard variable, reference temporary, transaction clone...)
SPECIAL = re.compile(r"^(T[VTIS]|GV|GR|GTt|TH|TW)")
THUNK = re.compile(r"^(Th|Tv|Tc)")


def outer_name(mangled):
    """The outermost source name of an Itanium-mangled name; "std" for a
    name in namespace std, "" when there is none (an operator, say)."""
    s = mangled[2:]
    while True:
        m = SPECIAL.match(s)
        if m:
            s = s[m.end():]
            continue
        if THUNK.match(s):
            # call offsets: h<number>_ or v<number>_<number>_
            s = s[2:] if s[1] == "h" else s[2:]
            s = re.sub(r"^n?\d+_(n?\d+_)?", "", s, count=1)
            continue
        break
    while s.startswith("Z"):        # a local entity: the enclosing function counts
        s = s[1:]
    if s.startswith("N"):
        s = s[1:]
        s = re.sub(r"^[rVK]*[RO]?", "", s)
    if s.startswith("L"):           # internal linkage marker
        s = s[1:]
    if s.startswith("St") or re.match(r"^S[absiod]", s):
        return "std"
    m = re.match(r"^(\d+)", s)
    if not m:
        return ""
    n = int(m.group(1))
    return s[m.end():m.end() + n]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    archive = sys.argv[1]
    nm = sys.argv[2] if len(sys.argv) > 2 else "nm"
    cxxfilt = sys.argv[3] if len(sys.argv) > 3 else "c++filt"
    out = subprocess.run([nm, "-g", "--defined-only", archive], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            names.add(parts[2])
    if not names:
        print(f"check_symbols: {archive} defines no global names", file=sys.stderr)
        return 2
    bad = []
    for name in sorted(names):
        if name.startswith("__") or name.startswith("DW.ref."):
            continue
        if name.startswith("_Z"):
            outer = outer_name(name)
            if outer == "std" or outer.startswith(PREFIXES):
                continue
        elif name.startswith(PREFIXES):
            continue
        bad.append(name)
    if bad:
        shown = subprocess.run([cxxfilt], input="\n".join(bad) + "\n", capture_output=True,
                               text=True).stdout.splitlines()
        for b in shown or bad:
            print("check_symbols: no library prefix:", b)
        print(f"check_symbols: {len(bad)} of {len(names)} global names of {archive} lack "
              f"the prefixes {' '.join(PREFIXES)}", file=sys.stderr)
        return 1
    print(f"check_symbols: all {len(names)} global names carry a library prefix")
    return 0


if __name__ == "__main__":
    sys.exit(main())
