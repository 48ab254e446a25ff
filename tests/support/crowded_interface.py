#!/usr/bin/python3
"""Writes an interface file crowded with text, as large as the file limits
admit, for measuring how long a drawing of it takes.

    crowded_interface.py SHAPE OUT.xml [BYTES]

SHAPE is one of:
  fields   tall text fields stacked on one another, 200 lines each
  labels   one-line labels of 4,000 bytes each
  buttons  buttons with titles of 4,000 bytes
  boxes    boxes with titles of 4,000 bytes
  marks    HUD panels titled with a letter under many combining marks
  nested   text fields nested 30 levels deep, many times over
  views    boxes without text, as many as the element limit admits
BYTES is the file's size to reach (default 6,500,000, under the 8 MiB limit).
"""

import sys
from xml.sax.saxutils import escape

HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n<interface version="1">\n'
FOOTER = "</interface>\n"


def field(x, y, width, height, text):
    return (
        '<object class="NSTextField">'
        f'<rect key="NSFrame" x="{x}" y="{y}" width="{width}" height="{height}"/>'
        f'<string key="stringValue">{escape(text)}</string></object>\n'
    )


def titled(cls, x, y, width, height, title):
    return (
        f'<object class="{cls}">'
        f'<rect key="NSFrame" x="{x}" y="{y}" width="{width}" height="{height}"/>'
        f'<string key="title">{escape(title)}</string></object>\n'
    )


def hud_panel(x, y, title):
    return (
        '<object class="ZRHUDPanel">'
        f'<rect key="contentRect" x="{x}" y="{y}" width="300" height="160"/>'
        f"<string key=\"title\">{escape(title)}</string>"
        '<customView key="contentView" class="ZRHUDView">'
        '<rect key="NSFrame" x="0" y="0" width="300" height="160"/>'
        "</customView></object>\n"
    )


def nested(index, depth):
    text = "\n".join(f"level line {i}" for i in range(40))
    opening = ""
    closing = ""
    for level in range(depth):
        opening += (
            '<object class="NSView">'
            f'<rect key="NSFrame" x="0" y="0" width="{400 - level}" height="{400 - level}"/>'
            '<array key="NSSubviews">'
        )
        opening += field(0, 0, 300, 380, text).rstrip("\n")
        closing = "</array></object>" + closing
    return opening + closing + "\n"


def element(shape, index):
    long_line = f"label {index} " + "wide text " * 400
    if shape == "fields":
        text = "\n".join(f"line {i}" for i in range(200))
        return field(index % 7, index % 5, 400, 3000, text)
    if shape == "labels":
        return field(0, (index % 200) * 20, 800, 20, long_line)
    if shape == "buttons":
        return titled("NSButton", 0, (index % 200) * 24, 800, 24, long_line)
    if shape == "boxes":
        return titled("NSBox", 0, (index % 200) * 30, 800, 60, long_line)
    if shape == "marks":
        return hud_panel(index % 11, index % 13, "a" + "\u0301" * 16 + "b" * 4000)
    if shape == "views":
        return f'<object class="NSBox"><rect key="NSFrame" x="{index % 97}" y="{index % 89}" width="800" height="600"/></object>\n'
    if shape == "nested":
        return nested(index, 30)
    raise SystemExit(f"unknown shape {shape!r}")


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    shape, out = sys.argv[1], sys.argv[2]
    budget = int(sys.argv[3]) if len(sys.argv) == 4 else 6_500_000
    parts = [HEADER]
    size = len(HEADER.encode()) + len(FOOTER)
    index = 0
    while True:
        part = element(shape, index)
        length = len(part.encode())
        # The element limit (100,000) counts <interface> too.
        if size + length > budget or (shape == "views" and index == 49_999):
            break
        parts.append(part)
        size += length
        index += 1
    parts.append(FOOTER)
    with open(out, "w", encoding="utf-8") as file:
        file.write("".join(parts))
    print(f"{out}: {index} {shape}, {size} bytes")


if __name__ == "__main__":
    main()
