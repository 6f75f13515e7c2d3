#!/usr/bin/env python3
"""Writes the demo's pictures (demo/images/*.png) from code: a sky gradient, a sun disc and a range of hills, a starry
night, the heroine Mio in two moods, the message window, the buttons and save slots of the menus, the backlog's frame
and voice icons, a point of light and a rule image for transitions.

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


def sky(width=800, height=600, horizon=450):
    # Row y blends the top colour into the bottom one, reached at the horizon: t = min(255, y * 255 // horizon).
    rows = []
    for y in range(height):
        t = min(255, y * 255 // horizon)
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



NIGHT_TOP = (0x06, 0x08, 0x1C)
NIGHT_BOTTOM = (0x30, 0x1C, 0x50)
MOON = (0xF4, 0xF0, 0xD8)


def lcg(seed):
    # A small deterministic generator, so every run writes the same bytes.
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state


def night(width=800, height=600):
    # A gradient with 160 stars of one or two pixels and a moon disc at (620, 110), radius 44.
    rnd = lcg(2026)
    stars = {}
    for _ in range(160):
        x, y, b = next(rnd) % width, next(rnd) % (height * 2 // 3), 150 + next(rnd) % 106
        stars[(x, y)] = b
        if b > 230 and x + 1 < width:
            stars[(x + 1, y)] = b - 60
    rows = []
    for y in range(height):
        t = y * 255 // (height - 1)
        base = [(a * (255 - t) + b * t) // 255 for a, b in zip(NIGHT_TOP, NIGHT_BOTTOM)]
        row = []
        for x in range(width):
            d = math.hypot(x - 620, y - 110)
            if d <= 44:
                k = min(1.0, 44 - d)
                c = [int(m * k + b * (1 - k)) for m, b in zip(MOON, base)]
            elif (x, y) in stars:
                c = [stars[(x, y)]] * 3
            else:
                c = base
            row += c
        rows.append(row)
    return width, height, rows


SKIN = (0xFF, 0xE2, 0xCC)
HAIR = (0x4A, 0x2C, 0x24)
DRESS = (0x3C, 0x5C, 0xB4)
RIBBON = (0xE0, 0x40, 0x60)
EYE = (0x30, 0x24, 0x40)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def mio_colour(x, y, mood):
    # The figure from front to back; None is transparent. Coordinates in a 260 x 440 picture.
    # Eyes, mouth and cheeks over the face.
    for ex in (104, 156):
        if inside_ellipse(x, y, ex, 118, 9, 13 if mood == "smile" else 15):
            return (255, 255, 255) if inside_ellipse(x, y, ex + 3, 113, 3, 4) else EYE
    if mood == "smile":
        if 118 <= x <= 142 and abs(math.hypot(x - 130, y - 134) - 14) < 2.2 and y > 138:
            return (0xB0, 0x40, 0x40)
    else:
        if inside_ellipse(x, y, 130, 150, 7, 9):
            return (0x90, 0x30, 0x38)
    for ex in (92, 168):
        if inside_ellipse(x, y, ex, 140, 11, 6):
            return (0xFF, 0xB8, 0xB0)
    # Fringe over the forehead, then the face, the ribbon, the back hair.
    if inside_ellipse(x, y, 130, 78, 64, 36) and y < 96 and not inside_ellipse(x, y, 130, 124, 44, 34):
        return HAIR
    if inside_ellipse(x, y, 130, 118, 56, 62):
        return SKIN
    if inside_ellipse(x, y, 196, 64, 22, 14) or inside_ellipse(x, y, 64, 64, 22, 14):
        return RIBBON
    if inside_ellipse(x, y, 130, 120, 72, 76) or (60 <= x <= 200 and 120 <= y <= 250 and abs(x - 130) > 50):
        return HAIR
    # Neck, collar, the dress widening to the hem, the arms.
    if 116 <= x <= 144 and 170 <= y <= 200:
        return SKIN
    half = 40 + (y - 196) * 0.42
    if 196 <= y <= 430 and abs(x - 130) <= half:
        if y < 214 and abs(x - 130) < 26:
            return (255, 255, 255)
        return tuple(max(0, c - 30) for c in DRESS) if y > 410 else DRESS
    for ax in (76, 184):
        if inside_ellipse(x, y, ax, 300, 14, 90):
            return SKIN if y > 350 else DRESS
    return None


def mio(mood):
    # 2 x 2 samples a pixel, averaged, so the edges are soft.
    width, height = 260, 440
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0, 0, 0, 0]
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    c = mio_colour(x + sx, y + sy, mood)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            if acc[3]:
                row += [acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], acc[3] * 255 // 4]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return width, height, rows


def rounded_panel(width, height, radius, fill, border, border_width):
    # A rounded rectangle: the fill inside, a border band along the edge, transparent corners.
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            cx = min(max(x, radius), width - 1 - radius)
            cy = min(max(y, radius), height - 1 - radius)
            d = radius - math.hypot(x - cx, y - cy)  # distance inside the edge
            if d < 0:
                row += [0, 0, 0, 0]
            elif d < border_width:
                row += list(border)
            else:
                row += list(fill)
        rows.append(row)
    return width, height, rows


def window():
    return rounded_panel(760, 150, 12, (0x10, 0x18, 0x38, 0xC0), (0xC8, 0xD2, 0xFF, 0xFF), 2)


def button():
    return rounded_panel(240, 44, 10, (0x18, 0x20, 0x48, 0xD8), (0x90, 0xA0, 0xE0, 0xFF), 2)


def button_over():
    return rounded_panel(240, 44, 10, (0x40, 0x50, 0x98, 0xF0), (0xFF, 0xFF, 0xFF, 0xFF), 2)


def sparkle(size=16):
    # A soft point of light: opaque white at the centre, fading out by the edge.
    rows = []
    c = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c) / (size / 2)
            a = max(0, int(255 * (1 - d) ** 2))
            row += [0xFF, 0xF8, 0xC8, a]
        rows.append(row)
    return size, size, rows


def slot():
    return rounded_panel(200, 150, 12, (0x18, 0x20, 0x48, 0xD8), (0x90, 0xA0, 0xE0, 0xFF), 2)


def slot_over():
    return rounded_panel(200, 150, 12, (0x40, 0x50, 0x98, 0xF0), (0xFF, 0xFF, 0xFF, 0xFF), 2)


def thumb():
    return rounded_panel(24, 24, 12, (0xF0, 0xF0, 0xFF, 0xFF), (0x60, 0x70, 0xB0, 0xFF), 3)


def backlog_frame():
    return rounded_panel(650, 470, 14, (0x08, 0x0C, 0x20, 0x90), (0x90, 0xA0, 0xE0, 0xFF), 2)


def voice_icon(level):
    # A speaker with two sound waves, 20 x 20: dim, lit under the mouse, and bright while pressed.
    colour = ((0x90, 0xA0, 0xE0), (0xFF, 0xE8, 0x90), (0xFF, 0xFF, 0xFF))[level]
    rows = []
    for y in range(20):
        row = []
        for x in range(20):
            on = (3 <= x <= 6 and 7 <= y <= 12) or (7 <= x <= 10 and abs(y - 9.5) <= x - 4)
            for r in (4, 7):
                d = math.hypot(x - 10, y - 9.5)
                if x > 11 and abs(d - r - 2) < 0.8:
                    on = True
            row += list(colour) + [255 if on else 0]
        rows.append(row)
    return 20, 20, rows


def rule(width=800, height=600):
    # Grey levels that rise from the top left to the bottom right, broken up by a fine ripple, so a transition
    # through it sweeps across the screen in a soft diagonal.
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            v = (x + y * 0.8) / (width + height * 0.8) * 235 + 10 * math.sin(x / 13.0) * math.sin(y / 11.0) + 10
            g = max(0, min(255, int(v)))
            row += [g, g, g]
        rows.append(row)
    return width, height, rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "images")
    os.makedirs(folder, exist_ok=True)
    pictures = (
        ("sky", sky, False),
        ("sun", sun, True),
        ("hills", hills, True),
        ("night", night, False),
        ("mio_smile", lambda: mio("smile"), True),
        ("mio_surprised", lambda: mio("surprised"), True),
        ("window", window, True),
        ("button", button, True),
        ("button_over", button_over, True),
        ("thumb", thumb, True),
        ("sparkle", sparkle, True),
        ("slot", slot, True),
        ("slot_over", slot_over, True),
        ("backlog", backlog_frame, True),
        ("voice0", lambda: voice_icon(0), True),
        ("voice1", lambda: voice_icon(1), True),
        ("voice2", lambda: voice_icon(2), True),
        ("rule", rule, False),
    )
    for name, make, alpha in pictures:
        w, h, rows = make()
        png(os.path.join(folder, name + ".png"), w, h, rows, alpha)


if __name__ == "__main__":
    main()
