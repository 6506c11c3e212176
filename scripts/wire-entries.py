#!/usr/bin/env python3
"""Switches every scaffolded platform-table entry whose function the runtime now defines to that function, then
regenerates the application side's list (scripts/gen-api-index.py).

Usage: scripts/wire-entries.py BUILD_DIR  (reads the defined C symbols of libqor_runtime.a with nm)."""
import os
import re
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
out = subprocess.run(["nm", "--defined-only", "-g", f"{build}/libqor_runtime.a"], capture_output=True, text=True,
                     check=True).stdout
defined = {line.split()[-1] for line in out.splitlines() if re.search(r" [TW] ", line)}
path = "core/api/api_table_list.h"
text = open(path).read()
pattern = re.compile(r"(QOR_API(?:_SECOND)?\((\d+), (\w+), (0x[0-9A-Fa-f]+), (\d+), )QOR_SCAFFOLD\([^)]*\)\)")
wired = []

def wire(m):
    name = m.group(3)
    if name in defined:
        wired.append(name)
        return f"{m.group(1)}QOR_FN({name}))"
    return m.group(0)

text = pattern.sub(wire, text)
open(path, "w").write(text)
print(f"wired {len(wired)} entries: {' '.join(wired)}")
# The application side's copy of the list carries no functions, but keep it in step with every edit of the list.
subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen-api-index.py")],
               check=True)
