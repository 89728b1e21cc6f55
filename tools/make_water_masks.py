#!/usr/bin/env python3
"""Writes the random-map water masks of the default data.

One mask per map size (128, 192 and 256 cells), a square 24-bit bitmap of
that many pixels a side, "<size>/lake.bmp". Per pixel, in file order:
byte 0 (blue) is the water: 0 a deep lake in the middle, 100 its shallow
rim, 255 land; byte 1 (green) the start zones: 0 (team 1) over the left
quarter, 255 (team 2) over the right quarter, 128 between; byte 2 (red)
is 128. The lake is a tilted oval rather than a circle.

    make_water_masks.py OUT_DIR          # writes OUT_DIR/<size>/lake.bmp
    make_water_masks.py --check OUT_DIR  # exit 1 when OUT_DIR differs
"""
import argparse
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_writer as w  # noqa: E402

SIZES = (128, 192, 256)
DEEP, SHALLOW, LAND = 0, 100, 255
TEAM1, NO_ZONE, TEAM2 = 0, 128, 255


def pixel(x, y, side):
    dx = x + 0.5 - side / 2.0
    dy = y + 0.5 - side / 2.0
    # Arithmetic and square roots only, which every machine rounds alike.
    d2 = dx * dx + dy * dy + 1.0
    wobble = 1.0 + 0.12 * (dx * dx - dy * dy) / d2 + 0.08 * (2.0 * dx * dy) / d2
    r = math.sqrt(d2 - 1.0) / wobble
    water = DEEP if r <= 0.11 * side else SHALLOW if r <= 0.15 * side else LAND
    zone = TEAM1 if x < side // 4 else TEAM2 if x >= side - side // 4 else NO_ZONE
    return water, zone, 128


def bmp(side):
    """A bottom-up 24-bit file; the rows need no padding (side % 4 == 0)."""
    rows = []
    for y in range(side - 1, -1, -1):
        rows.append(bytes(b for x in range(side) for b in pixel(x, y, side)))
    data = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def masks():
    return {"%d/lake.bmp" % side: bmp(side) for side in SIZES}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("out")
    p.add_argument("--check", action="store_true")
    a = p.parse_args()
    w.write_or_check(masks(), a.out, a.check, "water masks")


if __name__ == "__main__":
    main()
