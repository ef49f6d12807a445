# Prints each Block of a file as pikepdf reads it, one JSON line per Block:
# {"page": index, "key": key in the page's Blocks, "name": its /Name}.
#   /usr/bin/python3 block_names.py file.pdf
import json
import sys

import pikepdf


def text(name):
    return str(name)[1:]


with pikepdf.open(sys.argv[1]) as pdf:
    for index, page in enumerate(pdf.pages):
        blocks = page.obj.get('/PieceInfo', {}).get('/Kestro', {}).get('/Private', {}).get('/Blocks')
        if blocks is None:
            continue
        for key, block in blocks.items():
            name = block.get('/Name')
            print(json.dumps({'page': index, 'key': key[1:],
                              'name': text(name) if isinstance(name, pikepdf.Name) else None},
                             ensure_ascii=False))
