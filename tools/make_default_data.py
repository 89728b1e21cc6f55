#!/usr/bin/env python3
"""Writes the binary files of the default data set that no hand can write.

data/textures/cursors/DefCursor.bmp: the software cursor, a 32 x 32 arrow
with alpha (white with a black outline, tip at the top-left pixel) as an
uncompressed 32-bit bitmap, rows bottom-up.

  make_default_data.py            writes the files under the checkout's data/
  make_default_data.py --stdout   writes the cursor's bytes to standard output
"""
import os
import struct
import sys

SIZE = 32
OUTLINE = (0, 0, 0, 255)
FILL = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def arrow_shape():
    """The set of (x, y) covered by the arrow, y downwards from the tip."""
    covered = set()
    # The head: a triangle whose right edge leans at 11 in 16.
    for y in range(17):
        for x in range(y * 11 // 16 + 1):
            covered.add((x, y))
    # The tail: a bar leaning to the right below the head's middle.
    for y in range(12, 23):
        left = 4 + (y - 12) // 2
        for x in range(left, left + 4):
            covered.add((x, y))
    return covered


def cursor_pixels():
    covered = arrow_shape()
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if (x, y) not in covered:
                row.append(CLEAR)
                continue
            inner = all((x + dx, y + dy) in covered for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append(FILL if inner else OUTLINE)
        rows.append(row)
    return rows


def bmp_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


def main():
    data = bmp_bytes(cursor_pixels())
    if "--stdout" in sys.argv[1:]:
        sys.stdout.buffer.write(data)
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "data", "textures", "cursors", "DefCursor.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
