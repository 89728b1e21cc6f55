#!/usr/bin/env python3
"""Writes the water textures of the default data set (data/textures/water/).

All are made from seeded value noise on periodic lattices, so that each
image repeats without a seam:

  foam.bmp               128 x 128 24-bit bitmap, white foam flecks
  fresnel linear.bmp     256 x 4 24-bit bitmap, a grey ramp 0 .. 255 in x
  wateranim.dds          64 x 64 x 16 volume, uncompressed A8R8G8B8: the
                         normals (rgb = n / 2 + 1/2) and height (alpha) of a
                         wave field whose phase runs once round the depth
  Lake Normals.dds,      128 x 128 A8R8G8B8 tileable normal maps
  Sea Normals.dds,
  Ice Normals.dds

  make_water_textures.py              writes the files under data/
  make_water_textures.py --stdout F   writes one file's bytes
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from value_noise import clamp_byte, noise_image  # noqa: E402


def bitmap(width, height, rgb_rows):
    """rgb_rows: height rows (top first) of width (r, g, b) tuples."""
    pad = (4 - (width * 3) % 4) % 4
    pixels = bytearray()
    for row in reversed(rgb_rows):
        for r, g, b in row:
            pixels += bytes((b, g, r))
        pixels += bytes(pad)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def dds(width, height, depth, bgra):
    """Uncompressed A8R8G8B8, one level; a volume when depth > 1."""
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | (0x800000 if depth > 1 else 0)
    pixel_format = struct.pack("<IIIIIIII", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    caps1 = 0x1000 | (0x8 if depth > 1 else 0)
    caps2 = 0x200000 if depth > 1 else 0
    header = struct.pack("<IIIIIII", 124, flags, height, width, width * 4, depth if depth > 1 else 0, 0)
    header += bytes(44) + pixel_format + struct.pack("<IIIII", caps1, caps2, 0, 0, 0)
    assert len(header) == 124
    return b"DDS " + header + bytes(bgra)


def normal_texel(height, x, y, size, strength):
    """B, G, R, A of the normal of a periodic height field at (x, y)."""
    dx = (height[y][(x + 1) % size] - height[y][(x - 1) % size]) * strength
    dy = (height[(y + 1) % size][x] - height[(y - 1) % size][x]) * strength
    n = (-dx, -dy, 1.0)
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    r, g, b = (clamp_byte((c / length * 0.5 + 0.5) * 255.0) for c in n)
    return (b, g, r, clamp_byte((height[y][x] * 0.5 + 0.5) * 255.0))


def normal_map(seed, octaves, strength, size=128):
    height = noise_image(size, octaves, seed)
    out = bytearray()
    for y in range(size):
        for x in range(size):
            out += bytes(normal_texel(height, x, y, size, strength))
    return dds(size, size, 1, out)


def water_animation(seed=301, size=64, depth=16):
    # Two periodic fields blended round a circle: slice z takes phase
    # 2 pi z / depth, so the last slice leads back into the first.
    a = noise_image(size, ((4, 0.6), (8, 0.3), (16, 0.1)), seed)
    b = noise_image(size, ((4, 0.6), (8, 0.3), (16, 0.1)), seed + 1)
    out = bytearray()
    for z in range(depth):
        phase = 2.0 * math.pi * z / depth
        ca, sa = math.cos(phase), math.sin(phase)
        height = [[a[y][x] * ca + b[y][x] * sa for x in range(size)] for y in range(size)]
        for y in range(size):
            for x in range(size):
                out += bytes(normal_texel(height, x, y, size, 2.0))
    return dds(size, size, depth, out)


def foam():
    size = 128
    image = noise_image(size, ((8, 0.5), (16, 0.3), (32, 0.2)), 201)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            v = clamp_byte(128.0 + image[y][x] * 300.0)
            row.append((v, v, v))
        rows.append(row)
    return bitmap(size, size, rows)


def fresnel():
    return bitmap(256, 4, [[(x, x, x) for x in range(256)] for _ in range(4)])


FILES = {
    "foam.bmp": foam,
    "fresnel linear.bmp": fresnel,
    "wateranim.dds": water_animation,
    "Lake Normals.dds": lambda: normal_map(401, ((8, 0.6), (16, 0.3), (32, 0.1)), 2.0),
    "Sea Normals.dds": lambda: normal_map(402, ((4, 0.6), (8, 0.3), (16, 0.1)), 3.0),
    "Ice Normals.dds": lambda: normal_map(403, ((16, 0.5), (32, 0.3), (64, 0.2)), 1.0),
}


def main(argv):
    if len(argv) == 3 and argv[1] == "--stdout":
        if argv[2] not in FILES:
            return 1
        sys.stdout.buffer.write(FILES[argv[2]]())
        return 0
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "textures", "water")
    os.makedirs(root, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(root, name), "wb") as out:
            out.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
