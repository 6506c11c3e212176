#!/usr/bin/env python3
"""Resolves merge conflicts in the entry list and the module list: for each row, the side that names a real
function (QOR_FN / QOR_MODULE_OPS) wins over scaffolding; otherwise our side stays."""
import re
import sys

def key(line):
    m = re.match(r"\s*QOR_(?:API(?:_SECOND)?|MODULE)\((\w+),\s*(\w+)", line)
    return (m.group(1), m.group(2)) if m else None

def real(line):
    return "QOR_FN(" in line or "QOR_MODULE_OPS(" in line

for path in sys.argv[1:]:
    text = open(path).read()
    out = []
    pattern = re.compile(r"<<<<<<< [^\n]*\n(.*?)=======\n(.*?)>>>>>>> [^\n]*\n", re.S)
    pos = 0
    for m in pattern.finditer(text):
        out.append(text[pos:m.start()])
        ours = m.group(1).splitlines(keepends=True)
        theirs = m.group(2).splitlines(keepends=True)
        theirs_by_key = {key(l): l for l in theirs if key(l)}
        merged = []
        seen = set()
        for l in ours:
            k = key(l)
            if k and k in theirs_by_key and real(theirs_by_key[k]) and not real(l):
                merged.append(theirs_by_key[k])
            else:
                merged.append(l)
            if k:
                seen.add(k)
        for l in theirs:
            k = key(l)
            if k and k not in seen:
                merged.append(l)
        out.append("".join(merged))
        pos = m.end()
    out.append(text[pos:])
    open(path, "w").write("".join(out))
    print(f"{path}: resolved")
