#!/usr/bin/env python3
"""Draws the machine icons of resources/images as 64x64 PNG files.

Each icon is a few flat shapes, anti-aliased by sampling every pixel 4x4
times. Only the standard library is used. Run from anywhere:

    python3 resources/images/make_icons.py
"""

import math
import os
import struct
import zlib

SIZE = 64
SAMPLES = 4


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2

    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def arc(cx, cy, radius, width, start, end):
    """A stroke along a circle from angle start to end (degrees, clockwise from 3 o'clock)."""

    def inside(x, y):
        distance = math.hypot(x - cx, y - cy)
        if abs(distance - radius) > width / 2:
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (angle - start) % 360 <= (end - start) % 360

    return inside


def draw(layers):
    """layers: (shape, (r, g, b, a)) pairs, painted in order."""
    pixels = bytearray()
    for row in range(SIZE):
        pixels.append(0)  # no filter
        for column in range(SIZE):
            r = g = b = a = 0.0
            for shape, colour in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape(column + (sx + 0.5) / SAMPLES, row + (sy + 0.5) / SAMPLES):
                            hits += 1
                if not hits:
                    continue
                coverage = hits / SAMPLES**2 * colour[3] / 255
                # Source over, on premultiplied values.
                r = colour[0] * coverage + r * (1 - coverage)
                g = colour[1] * coverage + g * (1 - coverage)
                b = colour[2] * coverage + b * (1 - coverage)
                a = coverage + a * (1 - coverage)
            if a > 0:
                pixels += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                pixels += bytes(4)
    return bytes(pixels)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def laptop(body, bezel, screen, top=12, bottom=42, base_depth=8):
    """An open laptop seen from the front: lid, screen and a keyboard deck."""
    return [
        (rounded_rect(10, top, 54, bottom, 3), body),
        (rounded_rect(12, top + 2, 52, bottom - 1, 1.5), bezel),
        (rounded_rect(14, top + 4, 50, bottom - 3, 0.5), screen),
        (polygon([(8, bottom + 1), (56, bottom + 1), (61, bottom + base_depth), (3, bottom + base_depth)]), body),
        (rounded_rect(3, bottom + base_depth - 1, 61, bottom + base_depth + 2, 1.5), shade(body, 0.8)),
        (rounded_rect(27, bottom + 2.5, 37, bottom + 4, 0.7), shade(body, 0.85)),
    ]


def shade(colour, factor):
    return tuple(round(c * factor) for c in colour[:3]) + (colour[3],)


ICONS = {
    # A generic dark laptop.
    "laptop": laptop((72, 76, 84, 255), (30, 32, 36, 255), (92, 140, 200, 255)),
    # Aluminium with a black glass bezel.
    "macbookpro": laptop((196, 200, 206, 255), (20, 20, 22, 255), (70, 120, 190, 255)),
    # Aluminium with a silver bezel and a thinner lid.
    "powerbook": laptop((178, 182, 188, 255), (150, 154, 160, 255), (110, 150, 200, 255), top=14, bottom=42,
                        base_depth=7),
    # A monitor on a foot.
    "desktop": [
        (rounded_rect(6, 8, 58, 44, 3), (72, 76, 84, 255)),
        (rounded_rect(9, 11, 55, 41, 1), (92, 140, 200, 255)),
        (polygon([(27, 44), (37, 44), (39, 53), (25, 53)]), (120, 124, 132, 255)),
        (rounded_rect(17, 52, 47, 56, 2), (100, 104, 112, 255)),
    ],
    # A question mark on a grey disc.
    "unknown": [
        (circle(32, 32, 28), (150, 154, 162, 255)),
        (arc(32, 24, 9, 5.5, 180, 90), (255, 255, 255, 255)),
        (rounded_rect(29.25, 32, 34.75, 40, 1.5), (255, 255, 255, 255)),
        (circle(32, 47, 3.4), (255, 255, 255, 255)),
    ],
}


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        with open(os.path.join(folder, name + ".png"), "wb") as file:
            file.write(png(draw(layers)))


if __name__ == "__main__":
    main()
