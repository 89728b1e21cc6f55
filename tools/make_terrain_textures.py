#!/usr/bin/env python3
"""Writes the terrain textures of the default data set.

data/terrain/textures/<kind>/<name>.bmp: tileable 256 x 256 uncompressed
24-bit bitmaps (rows bottom-up, B G R), one per surface. Each is a base
colour shaded by seeded value noise: four octaves on periodic lattices (8,
16, 32 and 64 cells across), so that the image repeats without a seam.

  make_terrain_textures.py              writes the files under data/
  make_terrain_textures.py --stdout F   writes one file's bytes (F as in the
                                        table, e.g. sand/sand.bmp)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from value_noise import clamp_byte, noise_image  # noqa: E402

SIZE = 256
OCTAVES = ((8, 0.5), (16, 0.25), (32, 0.15), (64, 0.10))

# file, base colour (R, G, B), noise strength, seed.
TEXTURES = (
    ("sand/sand.bmp", (196, 170, 120), 40, 101),
    ("sand/dunes.bmp", (210, 178, 118), 56, 102),
    ("grass/dry_grass.bmp", (150, 140, 80), 60, 103),
    ("grass/grass.bmp", (80, 124, 52), 60, 104),
    ("jungle/jungle_floor.bmp", (62, 88, 40), 70, 105),
    ("mud/mud.bmp", (100, 80, 58), 50, 106),
    ("rock/rock.bmp", (128, 122, 114), 80, 107),
    ("rock/cliff_rock.bmp", (112, 100, 90), 90, 108),
    ("snow/snow.bmp", (232, 236, 244), 24, 109),
    ("ice/ice.bmp", (176, 204, 226), 36, 110),
)


def bitmap(base, strength, seed):
    image = noise_image(SIZE, OCTAVES, seed)
    row_bytes = SIZE * 3
    pixels = bytearray()
    for y in range(SIZE - 1, -1, -1):
        for v in image[y]:
            shade = v * strength
            pixels += bytes((clamp_byte(base[2] + shade), clamp_byte(base[1] + shade), clamp_byte(base[0] + shade)))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, row_bytes * SIZE, 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main(argv):
    if len(argv) == 3 and argv[1] == "--stdout":
        for name, base, strength, seed in TEXTURES:
            if name == argv[2]:
                sys.stdout.buffer.write(bitmap(base, strength, seed))
                return 0
        return 1
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "terrain", "textures")
    for name, base, strength, seed in TEXTURES:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(bitmap(base, strength, seed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
