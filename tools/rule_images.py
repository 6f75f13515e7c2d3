#!/usr/bin/env python3
"""Writes rule pictures for rule-image transitions (DrawTransition) from code: grey 800 x 600 PNG files whose grey
level says when each pixel appears (dark first).

  wipe.png    left to right: grey = x * 255 // 799
  circle.png  from the centre outward: grey = min(255, distance to (400, 300) * 255 // 500)
  blinds.png  eight horizontal blinds opening downward: grey = (y % 75) * 255 // 74

Usage: tools/rule_images.py [output folder]   (default: demo/rules)
The files are 8-bit RGB PNGs with the grey in all three channels; the command tests check their pixels from these
formulas.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 800, 600


def png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for g in row for v in (g, g, g)) for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def wipe(x, y):
    return x * 255 // (WIDTH - 1)


def circle(x, y):
    return min(255, int(math.isqrt((x - 400) ** 2 + (y - 300) ** 2)) * 255 // 500)


def blinds(x, y):
    return (y % 75) * 255 // 74


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "rules")
    os.makedirs(folder, exist_ok=True)
    for name, grey in (("wipe", wipe), ("circle", circle), ("blinds", blinds)):
        png(os.path.join(folder, name + ".png"), [[grey(x, y) for x in range(WIDTH)] for y in range(HEIGHT)])


if __name__ == "__main__":
    main()
