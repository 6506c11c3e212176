#!/usr/bin/env python3
"""Checks that every include of the tree runs down the house's floors.

The runtime is built in rooms, each a folder, ranked from the ground up (RANKS below). A room may include its own
files and the files of rooms of lower rank, never a room above it: where a lower room must reach a higher one, the
higher room hands it a function at its module start. A room's *_internal.h headers are its own: no other room includes
them. Tests, benchmarks and fuzz targets may include anything.

Usage: scripts/check-layers.py [ROOT]   exit status 0 when every include runs down, 1 otherwise (each bad include
is printed as FILE:LINE: ROOM -> ROOM (PATH)).
"""
import os
import re
import subprocess
import sys

# From the ground up. A path belongs to the longest entry that is a prefix of it.
RANKS = [
    "platform",          # stand-ins for the platform services
    "include",           # the application side and the interfaces shared with front ends
    "tools/winrtsock",   # the socket emulation library (platform only)
    "core/api",          # platform table, API lock, error slots, thread state, module state and bits, clock
    "core/text",         # formatting, scanning, numbers, string and text conversion
    "core/shims",        # runtime-class framework, front-end object slots, the UI-thread runnable
    "core/memory",       # allocator engine, stack heaps, system allocation, loader heap, game heaps
    "core/threads",      # threads, locks, semaphores, TLS, parking, fibres
    "core/config",       # configuration store, parser and readers
    "core/events",       # event callbacks, UI-thread calls, timers
    "core/data",         # compression, crypto, secure storage
    "core/device",       # device core, module table, properties, pause, yield
    "core/debug",        # debug device
    "core/ext",          # extension registry, built-in extensions, extension libraries
    "core/loader",       # loader thread, start-up, application binaries
    "fs",                # virtual file system and drivers
    "win8",              # display, input, sensors, media and sound devices and their backends
    "net",               # sockets device and usage report
    "ext",               # front-end service extensions
    "bridge",            # runtime classes the front end activates
    "frontend",          # the reference front end
    "samples",           # sample applications
]
EXEMPT = ("tests/", "bench/", "fuzz/", "scripts/")
# A header named so holds what only its own room may see (a state block, a room's shared helpers).
PRIVATE_SUFFIX = "_internal.h"
INCLUDE_ROOTS = ["", "include/", "tools/winrtsock/winrtsock/include/"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    best = None
    for room in RANKS:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def resolve(root, source, target):
    candidates = [os.path.normpath(os.path.join(os.path.dirname(source), target))]
    candidates += [os.path.normpath(base + target) for base in INCLUDE_ROOTS]
    for c in candidates:
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    files = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.c", "*.cpp"], capture_output=True, text=True,
                           check=True).stdout.split()
    rank = {room: n for n, room in enumerate(RANKS)}
    bad = []
    for source in files:
        if source.startswith(EXEMPT):
            continue
        here = room_of(source)
        if here is None:
            bad.append(f"{source}:1: no room holds this file; add its folder to RANKS")
            continue
        text = open(os.path.join(root, source), encoding="utf-8", errors="replace").read()
        for m in INCLUDE.finditer(text):
            target = resolve(root, source, m.group(1))
            if target is None:
                continue
            there = room_of(target)
            if there is not None and there != here and target.endswith(PRIVATE_SUFFIX):
                line = text.count("\n", 0, m.start()) + 1
                bad.append(f"{source}:{line}: {here} -> {there} ({m.group(1)} is private to its room)")
                continue
            if there is None or there == here:
                continue
            if rank[there] > rank[here]:
                line = text.count("\n", 0, m.start()) + 1
                bad.append(f"{source}:{line}: {here} -> {there} ({m.group(1)})")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) run up the house", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
