#!/usr/bin/env python3
"""Writes scene files (version 10.4.0.1) of triangle shapes, dynamic shapes
and strips, one with its arrays in a stream group: seeds for the scene-stream
fuzz target, so that it starts inside the geometry loaders. Written from the
file layout alone, not by the engine's own writer.

    tools/make_geometry_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from seed_pack import VERSION, f32, string, u16, u32, u8


def geometry(data_link, shader=None):
    """NiObjectNET, NiAVObject and NiGeometry parts."""
    out = string('geo') + u32(0) + u32(0xFFFFFFFF)         # name, no extra data, no controller
    out += u16(0x10) + f32(0, 0, 0) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(1)
    out += u32(0) + u32(0xFFFFFFFF)                        # no properties, no collision
    out += u32(data_link) + u32(0xFFFFFFFF)                # data, no skin
    out += (u8(1) + string(shader) + u32(0)) if shader else u8(0)
    return out + u32(0)                                    # file word


VERTICES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0, 0, 1)]


def geometry_data(group=0, colours=False, sets=0):
    out = u32(group) + u16(len(VERTICES)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in VERTICES)
    out += u16(sets) + u8(0)                               # layout word, no normals
    out += f32(0.5, 0.5, 0.5, 1.0)                         # bound
    out += u8(1 if colours else 0)
    if colours:
        out += b''.join(f32(1, 0.5, 0.25, 1) for _ in VERTICES)
    out += b''.join(f32(i * 0.25, 1 - i * 0.25) for _ in range(sets) for i in range(len(VERTICES)))
    return out + u16(0x4000)


def shape_data(dynamic=False):
    out = geometry_data(colours=True, sets=1) + u16(3)
    out += u32(9) + u8(1) + u16(0, 1, 2, 2, 1, 3, 0, 2, 4)
    out += u16(5) + u16(1, 3) + u16(0) + u16(0) + u16(0) + u16(1, 0)   # same-position groups
    if dynamic:
        out += u16(4, 2)
    return out


def strips_data(group=0):
    return geometry_data(group=group) + u16(4) + u16(2) + u16(4, 4) + u8(1) + u16(0, 1, 2, 3, 3, 2, 4, 0)


def scene(objects, groups=()):
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = b'Veldrane File Format, Version 10.4.0.1\n'
    out += u32(VERSION) + u32(0) + u32(len(objects))
    out += u16(len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(u16(classes.index(name)) for name, _ in objects)
    out += u32(len(groups)) + b''.join(u32(g) for g in groups)
    out += b''.join(record for _, record in objects)
    return out + u32(1) + u32(0)


SEEDS = {
    'geometry_shape_v10.4.0.1.nif': scene([('NiTriShape', geometry(1, 'Glow')), ('NiTriShapeData', shape_data())]),
    'geometry_dynamic_shape_v10.4.0.1.nif': scene([('NiTriShape', geometry(1)),
                                                   ('NiTriShapeDynamicData', shape_data(dynamic=True))]),
    'geometry_strips_v10.4.0.1.nif': scene([('NiTriStrips', geometry(1)), ('NiTriStripsData', strips_data())]),
    # Positions (60 bytes), lengths (4) and indices (16) carved from group 1.
    'geometry_strips_group_v10.4.0.1.nif': scene([('NiTriStrips', geometry(1)),
                                                  ('NiTriStripsData', strips_data(group=1))], groups=(80,)),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
