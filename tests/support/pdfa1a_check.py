#!/usr/bin/python3
"""What PDF/A-1a asks of a file beyond PDF/A-1b (Preflight checks only 1b):
prints one finding per line, nothing when the file holds all of it.

  pdfa1a_check.py FILE
"""
import sys

import pikepdf

# what draws text, images and forms: content that is either a structure
# element's or an artifact
CONTENT_OPERATORS = {"Tj", "TJ", "'", '"', "Do"}


def number_tree(node, out, depth=0):
    """The entries of a number tree as {number: value}."""
    if depth > 32:
        return
    nums = node.get("/Nums")
    if nums is not None:
        for i in range(0, len(nums) - 1, 2):
            out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []):
        number_tree(kid, out, depth + 1)


def check_elements(node, findings, seen, depth=0):
    """Every structure element below node has a type and a parent."""
    if depth > 256 or not isinstance(node, pikepdf.Dictionary):
        return
    if node.objgen != (0, 0):
        if node.objgen in seen:
            return
        seen.add(node.objgen)
    kids = node.get("/K")
    if kids is None:
        return
    if not isinstance(kids, pikepdf.Array):
        kids = [kids]
    for kid in kids:
        if not isinstance(kid, pikepdf.Dictionary):
            continue
        if kid.get("/Type") in ("/MCR", "/OBJR"):
            continue
        if "/S" not in kid:
            findings.append("structure element without /S")
        if "/P" not in kid:
            findings.append("structure element %s without /P" % kid.get("/S"))
        check_elements(kid, findings, seen, depth + 1)


def content_marks(stream_owner):
    """The MCIDs of a content stream's marked content and the number of
    text and XObjects drawn outside any marked content."""
    mcids, untagged, depth = [], 0, 0
    for operands, op in pikepdf.parse_content_stream(stream_owner):
        op = str(op)
        if op in ("BMC", "BDC"):
            depth += 1
            if op == "BDC" and len(operands) == 2 and isinstance(operands[1], pikepdf.Dictionary):
                if "/MCID" in operands[1]:
                    mcids.append(int(operands[1].MCID))
        elif op == "EMC":
            depth = max(0, depth - 1)
        elif op in CONTENT_OPERATORS and depth == 0:
            untagged += 1
    return mcids, untagged


def fonts_without_tounicode(resources, findings, where, seen, depth=0):
    if not isinstance(resources, pikepdf.Dictionary) or depth > 32:
        return
    for name, font in resources.get("/Font", {}).items():
        if font.objgen in seen:
            continue
        seen.add(font.objgen)
        if "/ToUnicode" not in font:
            findings.append("font %s (%s) of %s has no /ToUnicode" % (name, font.get("/BaseFont"), where))
        if font.get("/Subtype") == "/Type3":
            fonts_without_tounicode(font.get("/Resources"), findings, "Type 3 font " + name, seen, depth + 1)
    for name, xobj in resources.get("/XObject", {}).items():
        if xobj.get("/Subtype") == "/Form" and xobj.objgen not in seen:
            seen.add(xobj.objgen)
            fonts_without_tounicode(xobj.get("/Resources"), findings, "form " + name, seen, depth + 1)
    for name, pattern in resources.get("/Pattern", {}).items():
        if isinstance(pattern, pikepdf.Stream) and pattern.objgen not in seen:
            seen.add(pattern.objgen)
            fonts_without_tounicode(pattern.get("/Resources"), findings, "pattern " + name, seen, depth + 1)


def main():
    pdf = pikepdf.open(sys.argv[1])
    root = pdf.Root
    findings = []
    markinfo = root.get("/MarkInfo")
    if markinfo is None or not bool(markinfo.get("/Marked", False)):
        findings.append("catalog without /MarkInfo /Marked true")
    if not str(root.get("/Lang", "")):
        findings.append("catalog without /Lang")
    tree = root.get("/StructTreeRoot")
    parents = {}
    if tree is None:
        findings.append("catalog without /StructTreeRoot")
    else:
        if "/K" not in tree:
            findings.append("structure tree without elements")
        check_elements(tree, findings, set())
        if "/ParentTree" in tree:
            number_tree(tree.ParentTree, parents)
        else:
            findings.append("structure tree without /ParentTree")
    fonts_seen = set()
    for n, page in enumerate(pdf.pages, 1):
        mcids, untagged = content_marks(page)
        if untagged:
            findings.append("page %d draws %d text or XObjects outside marked content" % (n, untagged))
        if mcids:
            key = page.obj.get("/StructParents")
            if key is None:
                findings.append("page %d has marked content but no /StructParents" % n)
            else:
                entry = parents.get(int(key))
                if not isinstance(entry, pikepdf.Array):
                    findings.append("page %d: no parent tree entry %d" % (n, int(key)))
                else:
                    for mcid in mcids:
                        if mcid >= len(entry) or not isinstance(entry[mcid], pikepdf.Dictionary):
                            findings.append("page %d: MCID %d leads to no structure element" % (n, mcid))
        fonts_without_tounicode(page.obj.get("/Resources"), findings, "page %d" % n, fonts_seen)
        for annot in page.obj.get("/Annots", []):
            appearances = annot.get("/AP", pikepdf.Dictionary())
            for key in appearances.keys():
                state = appearances[key]
                streams = [state] if isinstance(state, pikepdf.Stream) else [state[k] for k in state.keys()]
                for ap in streams:
                    if isinstance(ap, pikepdf.Stream):
                        fonts_without_tounicode(ap.get("/Resources"), findings,
                                                "an appearance on page %d" % n, fonts_seen)
    for f in findings:
        print(f)


if __name__ == "__main__":
    main()
