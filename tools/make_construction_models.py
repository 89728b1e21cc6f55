#!/usr/bin/env python3
"""Writes the construction models of the default buildings (scene files,
version 10.4.0.1) and the farm's field decal:
- for every building with a construction ("controltower", "temple",
  "portal", "vehiclecontrol", "shrine", "breeder", "farm"): the site's
  model "<name>_constr.nif", a low slab of the building's footprint, and
  the phase models "<name>_c1.nif" to "<name>_c3.nif", the same footprint
  at a quarter, half and three quarters of the building's height;
- the production buildings "vehiclecontrol.nif", "shrine.nif" and
  "breeder.nif" and the farm's barn "farm.nif" (block bodies with
  "pt_spawn", "pt_exit" and "pt_top", as the main buildings), each with its
  safe area "<name>_sfa.nif", a flat disc;
- the field decal's texture "farm_field.bmp" (64 x 64, 24-bit, furrows).
Written from the file layout alone, not by the engine's own writer.

    tools/make_construction_models.py data/models/buildings data/terrain/decals
"""
import os
import struct
import sys

from make_building_models import block, building, disc
from make_default_models import node, scene, shape

# name: (height, half depth); the main buildings' as in make_building_models.py.
BUILDINGS = {
    'controltower': (300, 150),
    'temple': (220, 170),
    'portal': (260, 140),
    'vehiclecontrol': (180, 160),
    'shrine': (240, 120),
    'breeder': (200, 130),
    'farm': (120, 110),
}
NEW_BUILDINGS = ('vehiclecontrol', 'shrine', 'breeder', 'farm')


def slab(name, height, depth):
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiTriShape', shape(name, 2)),
                  ('NiTriShapeData', block(150, depth, height))])


def models():
    out = {}
    for name, (height, depth) in BUILDINGS.items():
        out[name + '_constr.nif'] = slab('Site', 10, depth)
        for phase in (1, 2, 3):
            out['%s_c%d.nif' % (name, phase)] = slab('Phase', height * phase // 4, depth)
    for name in NEW_BUILDINGS:
        height, depth = BUILDINGS[name]
        out[name + '.nif'] = building(height, depth)
        out[name + '_sfa.nif'] = scene([('NiNode', node('Scene Root', children=(1,))),
                                        ('NiTriShape', shape('Area', 2)),
                                        ('NiTriShapeData', disc(depth + 150.0))])
    return out


def field_bmp(size=64):
    """Brown furrows along x on a green ground, bottom-up BGR rows."""
    pixels = bytearray()
    for y in range(size):
        colour = (40, 70, 110) if (y // 4) % 2 else (40, 120, 60)
        for _ in range(size):
            pixels += bytes(colour)
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


if __name__ == '__main__':
    model_folder, decal_folder = sys.argv[1], sys.argv[2]
    os.makedirs(model_folder, exist_ok=True)
    os.makedirs(decal_folder, exist_ok=True)
    for name, data in models().items():
        with open(os.path.join(model_folder, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(decal_folder, 'farm_field.bmp'), 'wb') as f:
        f.write(field_bmp())
