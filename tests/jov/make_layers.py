#!/usr/bin/python3
"""Writes a small PDF file with optional content for the import tests:
  make_layers.py NAME OUT
Names:
  layers     page 1 (400 x 200): a blue box shown; a red box in a Form
             XObject whose /OC is "Hidden form" (off); a green box in
             /OC /oc1 BDC ... EMC of "Hidden text" (off); a black image
             under an OCMD /P /AllOff over "Shown" (on); a magenta box in
             "Visible" (on).  Page 2: a blue box in "Second page" (on).
             Page 3: a green box, no optional content.  /OCGs lists
             "Hidden form" twice; /Order holds a nested array, a titled
             branch and a titled branch of page 2's group only.
  nooc       layers without /OCProperties
  basestate  /BaseState /OFF with /ON ["On by list"]: a blue box in it
             shown, a red box in "Off by base" and a green box in a Form
             XObject of "Form off by base" hidden
  unchanged  basestate with /BaseState /Unchanged and those two in /OFF
  pdfx       layers claiming PDF/X-3:2002, with its output intent
and layers with a damaged /OCProperties:
  notdict    /OCProperties an array
  missing    /OCProperties a reference to no object
  ocgsdict   /OCGs a dictionary
  nonrefs    /OCGs of a name, a string, a direct group, "Hidden text"
             twice, a number beyond the objects, the image and the OCMD
  loop       /Order arrays that refer to each other and to themselves
  deep       /Order with 30 arrays of two references each to the next
             and 40 nested direct arrays
  badorder   /Order a reference to an object that is nowhere, its entry
             pointing into a stream
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfmake import Doc, stream  # noqa: E402

GROUPS = {10: "Hidden form", 11: "Hidden text", 12: "Shown", 14: "Visible",
          15: "Second page"}
OCPROPS = ("<</OCGs[10 0 R 11 0 R 12 0 R 14 0 R 15 0 R 10 0 R]"
           "/D<</OFF[10 0 R 11 0 R]/Order[10 0 R[11 0 R 12 0 R]"
           "[(Panel)14 0 R[15 0 R]][(Empty)15 0 R]]>>>>")
PAGE1 = ("0 0 1 rg 20 20 60 60 re f /Fm1 Do "
         "/OC /oc1 BDC 0 1 0 rg 180 20 60 60 re f EMC "
         "q 60 0 0 60 260 20 cm /Im1 Do Q "
         "/OC /oc2 BDC 1 0 1 rg 340 20 40 60 re f EMC")


def layers(ocprops=OCPROPS, catalog_extra="", extra=None, info=None):
    doc = Doc()
    cat = "<</Type/Catalog/Pages 2 0 R%s%s>>" % (
        "/OCProperties " + ocprops if ocprops else "", catalog_extra)
    doc.add(1, cat)
    doc.add(2, "<</Type/Pages/Kids[3 0 R 7 0 R 8 0 R]/Count 3>>")
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Contents 4 0 R"
               "/Resources<</XObject<</Fm1 5 0 R/Im1 6 0 R>>"
               "/Properties<</oc1 11 0 R/oc2 14 0 R>>>>>>")
    doc.add(4, stream(PAGE1))
    doc.add(5, stream("1 0 0 rg 100 20 60 60 re f",
                      "/Type/XObject/Subtype/Form/BBox[0 0 400 200]/OC 10 0 R"))
    doc.add(6, stream("\x00\x00\x00\x00", "/Type/XObject/Subtype/Image/Width 2/Height 2"
                      "/ColorSpace/DeviceGray/BitsPerComponent 8/OC 13 0 R"))
    doc.add(7, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Contents 9 0 R"
               "/Resources<</Properties<</oc1 15 0 R>>>>>>")
    doc.add(8, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Contents 16 0 R>>")
    doc.add(9, stream("/OC /oc1 BDC 0 0 1 rg 20 20 60 60 re f EMC"))
    for n, name in GROUPS.items():
        doc.add(n, "<</Type/OCG/Name(%s)>>" % name)
    doc.add(13, "<</Type/OCMD/OCGs[12 0 R]/P/AllOff>>")
    doc.add(16, stream("0 .5 0 rg 20 20 60 60 re f"))
    for n, body in sorted((extra or {}).items()):
        doc.add(n, body)
    if info is not None:
        doc.add(17, info)
    return doc


def finish(doc, extra=""):
    doc.section("classic", root=1, extra=extra)
    return doc.data


def basestate(d="/BaseState/OFF/ON[20 0 R]"):
    doc = Doc()
    doc.add(1, "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R 21 0 R 22 0 R]"
               "/D<<%s/Order[20 0 R 21 0 R 22 0 R]>>>>>>" % d)
    doc.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
    doc.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Contents 4 0 R"
               "/Resources<</XObject<</Fm1 5 0 R>>/Properties<</a 20 0 R/b 21 0 R>>>>>>")
    doc.add(4, stream("/OC /a BDC 0 0 1 rg 20 20 60 60 re f EMC "
                      "/OC /b BDC 1 0 0 rg 100 20 60 60 re f EMC /Fm1 Do"))
    doc.add(5, stream("0 1 0 rg 180 20 60 60 re f",
                      "/Type/XObject/Subtype/Form/BBox[0 0 400 200]/OC 22 0 R"))
    doc.add(20, "<</Type/OCG/Name(On by list)>>")
    doc.add(21, "<</Type/OCG/Name(Off by base)>>")
    doc.add(22, "<</Type/OCG/Name(Form off by base)>>")
    return finish(doc)


def damaged(name):
    d = "/D<</OFF[10 0 R 11 0 R]/Order %s>>"
    if name == "notdict":
        return finish(layers("[10 0 R 11 0 R]"))
    if name == "missing":
        return finish(layers("77 0 R"))
    if name == "ocgsdict":
        return finish(layers("<</OCGs<</A 10 0 R>>" + d % "[10 0 R]" + ">>"))
    if name == "nonrefs":
        return finish(layers("<</OCGs[/Hidden(form)<</Type/OCG/Name(direct)>>11 0 R 11 0 R"
                             " 99 0 R 6 0 R 13 0 R]/D<</OFF[11 0 R 6 0 R 13 0 R]"
                             "/Order[11 0 R 6 0 R 13 0 R]>>>>"))
    groups = "/OCGs[10 0 R 11 0 R 12 0 R 14 0 R]"
    if name == "loop":
        return finish(layers("<<" + groups + d % "20 0 R" + ">>",
                             extra={20: "[10 0 R 21 0 R]", 21: "[11 0 R 21 0 R 20 0 R]"}))
    if name == "deep":
        chain = {30 + k: "[%d 0 R %d 0 R]" % (31 + k, 31 + k) for k in range(30)}
        chain[60] = "[11 0 R]"
        nested = "[" * 40 + "14 0 R" + "]" * 40
        return finish(layers("<<" + groups + d % ("[10 0 R 30 0 R %s]" % nested) + ">>",
                             extra=chain))
    if name == "badorder":
        doc = layers("<<" + groups + d % "40 0 R" + ">>")
        # object 40 is nowhere; its entry points into the page's content
        doc.pending[40] = ("n", bytes(doc.data).find(b"re f /Fm1"), 0)
        doc.size = 41
        return finish(doc)
    raise SystemExit("make_layers.py: unknown name " + name)


def main():
    name, out = sys.argv[1], sys.argv[2]
    if name == "layers":
        data = finish(layers())
    elif name == "nooc":
        data = finish(layers(ocprops=""))
    elif name == "basestate":
        data = basestate()
    elif name == "unchanged":
        data = basestate("/BaseState/Unchanged/OFF[21 0 R 22 0 R]")
    elif name == "pdfx":
        data = finish(layers(catalog_extra="/OutputIntents[<</Type/OutputIntent/S/GTS_PDFX"
                             "/OutputConditionIdentifier(Kestro press 7)"
                             "/RegistryName(http://www.example.com)>>]",
                             info="<</GTS_PDFXVersion(PDF/X-3:2002)>>"),
                      extra="/Info 17 0 R")
    else:
        data = damaged(name)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
