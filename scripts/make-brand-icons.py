#!/usr/bin/env python3
"""Draws Quorva's mark and writes the favicon and the Apple touch icon.

    python3 scripts/make-brand-icons.py [output folder]

The output folder defaults to app/static/brand beside this script. Standard
library only: the PNGs are written by hand (zlib + struct) and the ICO
simply wraps PNG images, which every current browser reads.

The mark: a paper-coloured ring with a gold tail (a "Q") on the brand's
dark green. The same drawing is inlined as SVG in the page layout; keep the
two in step if either changes.
"""

import math
import os
import struct
import sys
import zlib

PRIMARY = (0x1A, 0x3A, 0x2A)
PAPER = (0xFA, 0xF9, 0xF3)
ACCENT = (0xC9, 0xA2, 0x27)

# Geometry on a 32-unit square, matching the inline SVG in layout.html.
CORNER_RADIUS = 8.0
RING_CENTRE = (15.0, 15.0)
RING_RADIUS = 7.4
RING_WIDTH = 3.2
TAIL_FROM = (17.2, 17.2)
TAIL_TO = (24.2, 24.2)
TAIL_WIDTH = 3.4

SUPERSAMPLES = 4  # per axis; enough for smooth edges at 16 px


def inside_rounded_square(x, y, radius):
    """True when (x, y) lies in the 32 x 32 square with rounded corners."""
    if not (0.0 <= x <= 32.0 and 0.0 <= y <= 32.0):
        return False
    cx = min(max(x, radius), 32.0 - radius)
    cy = min(max(y, radius), 32.0 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour_at(x, y, rounded):
    """The mark's colour at a point on the 32-unit grid, or None outside it."""
    if rounded and not inside_rounded_square(x, y, CORNER_RADIUS):
        return None
    if distance_to_segment(x, y, TAIL_FROM, TAIL_TO) <= TAIL_WIDTH / 2:
        return ACCENT
    ring_distance = abs(math.hypot(x - RING_CENTRE[0], y - RING_CENTRE[1]) - RING_RADIUS)
    if ring_distance <= RING_WIDTH / 2:
        return PAPER
    return PRIMARY


def draw(size, rounded):
    """RGBA rows of the mark at size x size pixels, edges anti-aliased."""
    rows = []
    scale = 32.0 / size
    step = 1.0 / SUPERSAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = covered = 0
            for sy in range(SUPERSAMPLES):
                for sx in range(SUPERSAMPLES):
                    x = (px + (sx + 0.5) * step) * scale
                    y = (py + (sy + 0.5) * step) * scale
                    colour = colour_at(x, y, rounded)
                    if colour is not None:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered:
                row += bytes((red // covered, green // covered, blue // covered,
                              round(255 * covered / SUPERSAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows):
    """A PNG file (8-bit RGBA, no interlace) holding the given rows."""
    height = len(rows)
    width = len(rows[0]) // 4
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An ICO file wrapping PNG images given as (size, png bytes) pairs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    data = b""
    for size, image in images:
        dimension = 0 if size >= 256 else size  # 0 means 256 in an ICO entry
        directory += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        data += image
        offset += len(image)
    return header + directory + data


def main():
    default_folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "static", "brand")
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default_folder)
    os.makedirs(folder, exist_ok=True)

    favicon = ico([(size, png(draw(size, rounded=True))) for size in (16, 32, 48)])
    with open(os.path.join(folder, "favicon.ico"), "wb") as out:
        out.write(favicon)

    # iOS rounds the corners itself and shows transparency as black: fill the square.
    touch_icon = png(draw(180, rounded=False))
    with open(os.path.join(folder, "apple-touch-icon.png"), "wb") as out:
        out.write(touch_icon)

    print(f"wrote favicon.ico ({len(favicon)} bytes) and apple-touch-icon.png ({len(touch_icon)} bytes) to {folder}")


if __name__ == "__main__":
    main()
