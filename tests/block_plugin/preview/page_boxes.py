#!/usr/bin/python3
"""Gives the first page of a PDF file new page boxes through qpdf's JSON
update: page_boxes.py IN OUT /MediaBox llx lly urx ury [/CropBox ...]."""
import json, subprocess, sys

src, dst, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
j = json.loads(subprocess.run(["qpdf", "--json=2", src], capture_output=True, check=True).stdout)
page = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", src],
                                 capture_output=True, check=True).stdout)["pages"][0]["object"]
key = "obj:" + page
value = j["qpdf"][1][key]["value"]
while rest:
    value[rest[0]] = [float(v) for v in rest[1:5]]
    rest = rest[5:]
update = {"qpdf": [j["qpdf"][0], {key: {"value": value}}]}
with open(dst + ".json", "w") as f:
    json.dump(update, f)
subprocess.run(["qpdf", src, "--update-from-json=" + dst + ".json", dst], check=True)
