#!/usr/bin/env python3
"""Writes scene files (version 10.4.0.1) of a skinned quad under its bones and
of screen geometry, a screen polygon and a screen texture: seeds for the
scene-stream fuzz target, so that it starts inside these loaders. Written from
the file layout alone, not by the engine's own writer. The skin's partition is
worked out by hand from its weights (one partition of bones 0 and 1 in the
palette form, vertices in order of first use, weights heaviest first).

    tools/make_skin_screen_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from make_geometry_seeds import f32, scene, string, u8, u16, u32

NONE = 0xFFFFFFFF
IDENTITY = (1, 0, 0, 0, 1, 0, 0, 0, 1)


def av_part(name, translate=(0, 0, 0)):
    """NiObjectNET and NiAVObject parts: no extra data, controller, properties or collision."""
    out = string(name) + u32(0) + u32(NONE)
    out += u16(0x10) + f32(*translate) + f32(*IDENTITY) + f32(1)
    return out + u32(0) + u32(NONE)


def node(name, children, translate=(0, 0, 0)):
    return av_part(name, translate) + u32(len(children)) + b''.join(u32(c) for c in children) + u32(0)


def transform(translate=(0, 0, 0)):
    return f32(*IDENTITY) + f32(*translate) + f32(1)


QUAD = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]


def quad_data():
    out = u32(0) + u16(len(QUAD)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in QUAD)
    out += u16(0) + u8(0) + f32(0.5, 0.5, 0, 0.75) + u8(0) + u16(0)
    return out + u16(2) + u32(6) + u8(1) + u16(0, 1, 2, 0, 2, 3) + u16(0)


def skin_data():
    bones = [(transform(), (0, 0, 0, 1), [(0, 1.0), (1, 0.75), (2, 0.5)]),
             (transform((0, 0, -1)), (1, 1, 0, 0.5), [(1, 0.25), (2, 0.5), (3, 1.0)])]
    out = transform() + u32(len(bones)) + u8(1)
    for t, bound, weights in bones:
        out += t + f32(*bound) + u16(len(weights))
        out += b''.join(u16(v) + f32(w) for v, w in weights)
    return out


def skin_partition():
    out = u32(1) + u16(4, 2, 4, 0, 4) + u16(0, 1, 0, 0)
    out += u8(1) + u16(0, 1, 2, 3)
    out += u8(1) + f32(1, 0, 0, 0, 0.75, 0.25, 0, 0, 0.5, 0.5, 0, 0, 1, 0, 0, 0)
    out += u8(1) + u16(0, 1, 2, 0, 2, 3)
    return out + u8(1) + bytes([0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0])


def skinned_scene():
    return scene([('NiNode', node('root', [1, 2, 3])),
                  ('NiTriShape', av_part('skinned') + u32(4) + u32(5) + u8(0) + u32(0)),
                  ('NiNode', node('bone0', [])),
                  ('NiNode', node('bone1', [], (0, 0, 1))),
                  ('NiTriShapeData', quad_data()),
                  ('NiSkinInstance', u32(6) + u32(7) + u32(0) + u32(2) + u32(2) + u32(3)),
                  ('NiSkinData', skin_data()),
                  ('NiSkinPartition', skin_partition())])


def screen_data():
    """One loaded triangle; elements: a coloured rectangle, an empty place
    and a triangle with one texture set."""
    out = u32(0) + u16(3) + u8(0) + u8(0) + u8(1) + f32(0, 0, 0, 1, 0, 0, 0, 1, 0)
    out += u16(0) + u8(0) + f32(0.5, 0.5, 0, 1) + u8(0) + u16(0)
    out += u16(1) + u32(3) + u8(1) + u16(0, 1, 2) + u16(0)
    out += u8(1) + u32(3)
    out += u16(4) + u8(1) + f32(0, 0, 0, 2, 2, 2, 2, 0) + u8(1) + f32(*([1, 0, 0, 1] * 4)) + u16(0)
    out += u16(0)
    out += u16(3) + u8(1) + f32(5, 5, 6, 6, 7, 5) + u8(0) + u16(1) + f32(0, 0, 1, 1, 1, 0)
    return out


def screen_polygon():
    out = u16(3) + f32(0, 0, 0, 10, 0, 0, 10, 20, 0)
    out += u8(1) + f32(0, 0, 1, 0, 1, 1) + u8(0)
    return out + u32(2) + u32(1) + u32(NONE)


def screen_texture():
    out = u32(2)
    out += u16(0xFFF6, 20, 64, 32, 8, 16) + f32(1, 1, 0.5, 0)
    out += u16(100, 200, 16, 16, 0, 0) + f32(1, 1, 0.5, 1)
    return out + u32(NONE)


SEEDS = {
    'skin_quad_v10.4.0.1.nif': skinned_scene(),
    'screen_geometry_v10.4.0.1.nif': scene([('NiScreenGeometry', av_part('screen') + u32(1) + u32(NONE) + u8(0) + u32(0)),
                                            ('NiScreenGeometryData', screen_data())]),
    'screen_polygon_v10.4.0.1.nif': scene([('NiScreenPolygon', screen_polygon()),
                                           ('NiWireframeProperty', string('wire') + u32(0) + u32(NONE) + u16(1))]),
    'screen_texture_v10.4.0.1.nif': scene([('NiScreenTexture', screen_texture())]),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
