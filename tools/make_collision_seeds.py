#!/usr/bin/env python3
"""Writes scene files of a triangle shape with collision data in the current
form (10.4.0.1), the old linked form (10.0.1.5, one old mode value) and the
old inline form (5.0.0.1, the mode in the flags and the volume inside the
shape's record): seeds for the scene-stream fuzz target, also loaded by the
collision data tests. Written from the file layout alone, not by the
engine's own writer.

    tools/make_collision_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from seed_pack import NONE, f32, string, u16, u32, u8


def version(a, b, c, d):
    return (a << 24) | (b << 16) | (c << 8) | d


V_CURRENT = version(10, 4, 0, 1)
V_LINKED_OLD = version(10, 0, 1, 5)
V_INLINE = version(5, 0, 0, 1)


def text(v):
    return '%d.%d.%d.%d' % (v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


SPHERE = u32(0) + f32(1.0, 2.0, 3.0, 0.5)
BOX = u32(1) + f32(0.0, 0.0, 0.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0.5)


def file_bool(v, b):
    return u8(1 if b else 0) if v >= version(4, 1, 0, 0) else u32(1 if b else 0)


def shape(v, flags=0x10, collision=NONE, volume=None):
    """NiObjectNET, NiAVObject and NiGeometry parts; data is record 1."""
    out = string('shape')
    out += u32(0) if v >= version(5, 0, 0, 11) else u32(NONE)   # no extra data
    out += u32(NONE)                                              # no controller
    out += u16(flags) + f32(0, 0, 0) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(1)
    if v < version(5, 0, 0, 19):
        out += f32(0, 0, 0)                                       # velocity
    out += u32(0)                                                 # no properties
    if v < version(5, 0, 0, 19):
        out += file_bool(v, volume is not None) + (volume or b'')
    else:
        out += u32(collision)
    out += u32(1) + u32(NONE)                                     # data, no skin
    if v >= version(5, 0, 0, 21):
        out += u8(0)                                              # no shader
    if v >= version(10, 3, 0, 1):
        out += u32(0)                                             # file word
    return out


VERTICES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]


def shape_data(v):
    out = u32(0) if v >= version(10, 1, 0, 114) else b''
    out += u16(len(VERTICES))
    if v >= version(10, 0, 1, 16):
        out += u8(0) + u8(0)                                      # keep, compress
    out += file_bool(v, True) + b''.join(f32(*p) for p in VERTICES)
    if v >= version(10, 0, 0, 2):
        out += u16(0)                                             # layout word
    out += file_bool(v, False)                                    # no normals
    out += f32(0.5, 0.5, 0.0, 1.0)                                # bound
    out += file_bool(v, False)                                    # no colours
    if v < version(10, 0, 0, 2):
        out += u16(0)
    if v < version(4, 1, 0, 0):
        out += u32(0)
    if v >= version(5, 0, 0, 10):
        out += u16(0)                                             # consistency
    out += u16(2) + u32(6)
    if v >= version(10, 0, 1, 17):
        out += u8(1)
    return out + u16(0, 1, 2, 2, 1, 3) + u16(0)                   # list, no same-position groups


def collision(v, scene_link, fields):
    return u32(scene_link) + fields


def current_fields(propagation, mode, volume=None):
    return u32(propagation, mode) + (u8(1) + volume if volume else u8(0))


def old_fields(old, volume=None):
    return u32(old) + (u8(1) + volume if volume else u8(0))


def scene(v, objects, tops=(0,)):
    """objects: (class name, record bytes)."""
    out = ('Veldrane File Format, Version %s\n' % text(v)).encode() + u32(v)
    if v >= version(10, 0, 1, 8):
        out += u32(0)
    out += u32(len(objects))
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    if v >= version(5, 0, 0, 1):
        out += u16(len(classes)) + b''.join(string(c) for c in classes)
        out += b''.join(u16(classes.index(name)) for name, _ in objects)
    if v >= version(5, 0, 0, 6):
        out += u32(0)                                             # no groups
    for name, record in objects:
        if v < version(5, 0, 0, 1):
            out += string(name)
        if version(5, 0, 0, 6) <= v <= version(10, 1, 0, 113):
            out += u32(0)                                         # group index
        out += record
    return out + u32(len(tops)) + b''.join(u32(t) for t in tops)


def linked(v, fields, tops=(0,), collision_link=2):
    return scene(v, [('NiTriShape', shape(v, collision=collision_link)), ('NiTriShapeData', shape_data(v)),
                     ('NiCollisionData', collision(v, 0, fields))], tops)


SEEDS = {
    'collision-current.nif': linked(V_CURRENT, current_fields(0, 2, SPHERE)),
    'collision-current-obb.nif': linked(V_CURRENT, current_fields(3, 0)),
    'collision-current-union.nif': linked(V_CURRENT, current_fields(1, 1, u32(4) + u32(2) + SPHERE + BOX)),
    'collision-old-linked.nif': linked(V_LINKED_OLD, old_fields(0, BOX)),
    'collision-old-linked-novolume.nif': linked(V_LINKED_OLD, old_fields(3)),
    'collision-old-inline.nif': scene(V_INLINE, [('NiTriShape', shape(V_INLINE, flags=3 << 1, volume=SPHERE)),
                                                 ('NiTriShapeData', shape_data(V_INLINE))]),
    'collision-old-inline-novolume.nif': scene(V_INLINE, [('NiTriShape', shape(V_INLINE, flags=0)),
                                                          ('NiTriShapeData', shape_data(V_INLINE))]),
    # The data names the shape, which does not link it back.
    'collision-unowned.nif': linked(V_CURRENT, current_fields(3, 2, SPHERE), tops=(0, 2), collision_link=NONE),
    # Refused: a volume kind outside 0 to 5.
    'collision-bad-kind.nif': linked(V_CURRENT, current_fields(3, 2, u32(6) + f32(1, 2, 3, 4))),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_scene_stream'
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
