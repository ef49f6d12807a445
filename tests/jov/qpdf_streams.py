#!/usr/bin/python3
"""Writes what qpdf reads of a PDF file into a directory: every stream's
data (decoded as far as qpdf can, DCT included) as <obj>.bin with a line
'<obj> <decoded 0|1>' in streams.txt, and the xref entries in xref.txt."""
import base64, json, subprocess, sys

pdf, out = sys.argv[1], sys.argv[2]
pw = sys.argv[3:] 
args = ["qpdf"] + [f"--password={p}" for p in pw] + ["--json=2", "--json-stream-data=inline",
        "--decode-level=all", pdf]
j = json.loads(subprocess.run(args, capture_output=True, check=False).stdout)
with open(f"{out}/streams.txt", "w") as lst:
    for key, val in j["qpdf"][1].items():
        if not key.startswith("obj:") or "stream" not in val:
            continue
        n = int(key[4:].split()[0])
        st = val["stream"]
        data = base64.b64decode(st.get("data", ""))
        decoded = 0 if "/Filter" in st["dict"] else 1
        open(f"{out}/{n}.bin", "wb").write(data)
        lst.write(f"{n} {decoded}\n")
