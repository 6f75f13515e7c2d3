#!/usr/bin/env python3
"""Writes the demo's pictures (demo/images/*.png) from code: a sky gradient, a sun disc and a range of hills.

Usage: tools/demo_images.py [output folder]   (default: demo/images)
The pictures are plain 8-bit RGB or RGBA PNG files; the command tests check their pixels from the same formulas.
"""
import math
import os
import struct
import sys
import zlib

SKY_TOP = (0x1E, 0x3C, 0x78)
SKY_BOTTOM = (0xF0, 0xA0, 0x60)
SUN = (0xFF, 0xE0, 0x80)
HILLS = (0x2E, 0x6B, 0x3A)


def png(path, width, height, rows, alpha):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def sky(width=800, height=380):
    # Row y blends the top colour into the bottom one: t = y * 255 // (height - 1).
    rows = []
    for y in range(height):
        t = y * 255 // (height - 1)
        colour = [(a * (255 - t) + b * t) // 255 for a, b in zip(SKY_TOP, SKY_BOTTOM)]
        rows.append(colour * width)
    return width, height, rows


def sun(size=96, radius=40):
    # A disc: opaque within radius - 2 of the centre, transparent beyond radius, a linear edge between.
    rows = []
    c = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            a = 255 if d <= radius - 2 else 0 if d >= radius else int(255 * (radius - d) / 2)
            row += list(SUN) + [a]
        rows.append(row)
    return size, size, rows


def hill_top(x):
    # The ridge line, rows below the image's top edge.
    return int(60 + 30 * math.sin(x / 90) + 20 * math.sin(x / 37))


def hills(width=800, height=220):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row += list(HILLS) + [255 if y >= hill_top(x) else 0]
        rows.append(row)
    return width, height, rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "images")
    os.makedirs(folder, exist_ok=True)
    for name, make, alpha in (("sky", sky, False), ("sun", sun, True), ("hills", hills, True)):
        w, h, rows = make()
        png(os.path.join(folder, name + ".png"), w, h, rows, alpha)


if __name__ == "__main__":
    main()
