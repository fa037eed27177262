#!/usr/bin/env python3
"""Draws the application icon: a fiscal printer under a red 'off' sign.

Writes mainicon.ico beside this script: one 32 by 32 image in 16 colours
(4 bits per pixel, the standard Windows palette) with its transparency mask.
Run it again after changing the drawing; the build uses the .ico file.
"""
import math
import os
import struct

SIZE = 32
# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, RED, WHITE = 0, 8, 7, 9, 15
CLEAR = None


def draw():
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]

    def box(x0, y0, x1, y1, fill):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                pixels[y][x] = BLACK if edge else fill

    box(9, 2, 22, 13, WHITE)      # paper going in
    box(2, 11, 29, 24, SILVER)    # printer body
    for x in range(3, 29):
        for y in range(20, 24):
            pixels[y][x] = GREY
    box(8, 21, 23, 29, WHITE)     # receipt coming out
    for y in (24, 26):
        for x in range(10, 20):
            pixels[y][x] = GREY

    # The red 'off' sign: a ring with a bar across it.
    cx, cy, outer, inner = 22.5, 22.5, 9.0, 6.5
    for y in range(SIZE):
        for x in range(SIZE):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            r = math.hypot(dx, dy)
            ring = inner <= r <= outer
            bar = r < outer and abs(dx + dy) / math.sqrt(2) <= 1.3
            if ring or bar:
                pixels[y][x] = RED
    return pixels


def ico(pixels):
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bottom-up
        nibbles = [0 if p is CLEAR else p for p in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is CLEAR else 0)
        and_rows.append(struct.pack(">I", bits))
    image = b"".join(xor_rows) + b"".join(and_rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(image), 0, 0, 16, 0)
    resource = header + palette + image
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(resource), 6 + 16)
    return directory + entry + resource


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "mainicon.ico"), "wb") as out:
        out.write(ico(draw()))
