#!/usr/bin/env python3
"""Writes the hello sample's splash picture as a PPM image (cjpeg turns it into the package's splash.jpg).

Usage: make_splash.py OUT.ppm"""
import sys

width, height = 320, 240
rows = []
for y in range(height):
    for x in range(width):
        # A dark blue field with a light band across the middle and a border.
        border = x < 6 or y < 6 or x >= width - 6 or y >= height - 6
        band = height // 3 <= y < 2 * height // 3
        if border:
            rows.append((240, 200, 40))
        elif band:
            rows.append((200 + x * 55 // width, 220, 255))
        else:
            rows.append((20, 30 + y // 4, 90))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6 %d %d 255\n" % (width, height))
    f.write(bytes(c for p in rows for c in p))
