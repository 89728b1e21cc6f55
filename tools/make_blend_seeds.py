#!/usr/bin/env python3
"""Writes scene files whose top object is a blend interpolator of each of the
seven classes over two constant key interpolators, at the three forms of the
blend record (10.1.0.100, 10.1.0.110, 10.4.0.1): seeds for the scene-stream
fuzz target. Written from the file layout alone, not by the engine's writer.

    tools/make_blend_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import struct
import sys

FLT_MAX = 3.4028234663852886e38


def version(a, b, c, d):
    return (a << 24) | (b << 16) | (c << 8) | d


V100 = version(10, 1, 0, 100)
V108 = version(10, 1, 0, 108)
V110 = version(10, 1, 0, 110)
V112 = version(10, 1, 0, 112)
V401 = version(10, 4, 0, 1)


def u8(v):
    return struct.pack('<B', v & 0xFF)


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def f32(*vs):
    return b''.join(struct.pack('<f', v) for v in vs)


def string(text):
    return u32(len(text)) + text.encode()


def version_text(v):
    return '%d.%d.%d.%d' % (v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def priority(v, p):
    if v >= V110:
        return u8(p)
    return u32(0x80000000 if p == -128 else p)


def blend(v, slots, count, single, top, nxt, threshold=0.0, sums=(2.0, 0.0, 1.0)):
    """slots: (link, weight, share, priority, ease)."""
    def slot_bytes():
        return b''.join(u32(l) + f32(w, s) + priority(v, p) + f32(e) for l, w, s, p, e in slots)
    if v >= V112:
        return (u8(0) + u8(len(slots)) + f32(threshold) + u8(count) + u8(single) + u8(top) + u8(nxt)
                + f32(-FLT_MAX) + f32(*sums) + slot_bytes() + u32(-1))
    out = u8(len(slots)) if v >= V110 else u16(len(slots)) + u16(2)
    out += slot_bytes() + u8(0) + f32(threshold) + u8(0)
    out += u8(count) + u8(single) if v >= V110 else u16(count) + u16(single)
    if v >= V108:
        out += u32(-1) + f32(-FLT_MAX)
    return out + priority(v, top) + priority(v, nxt)


def transform(v, t, r, s):
    out = f32(*t) + f32(*r) + f32(s)
    if v < V110:
        out += u8(1) + u8(1) + u8(1)
    return out


IDENTITY_FRAME = f32(1, 0, 0, 0, 1, 0, 0, 0, 1)


def accum_tail(v):
    last = transform(v, (1, 0, 0), (1, 0, 0, 0), 1)
    delta = transform(v, (0.5, 0, 0), (1, 0, 0, 0), 1)
    return (last + delta + IDENTITY_FRAME) * 2 + transform(v, (3, 0, 0), (1, 0, 0, 0), 1)


# class, its cached value (after the blend part), entry class, two entry poses
def cases(v):
    tr = transform(v, (1, 2, 3), (1, 0, 0, 0), 1)
    tr2 = transform(v, (3, 2, 1), (0, 0, 1, 0), 2)
    return [
        ('NiBlendBoolInterpolator', u8(1), 'NiBoolInterpolator', u8(1), u8(0)),
        ('NiBlendFloatInterpolator', f32(2.5), 'NiFloatInterpolator', f32(2), f32(6)),
        ('NiBlendPoint3Interpolator', f32(1, 2, 3), 'NiPoint3Interpolator', f32(1, 0, 0), f32(0, 1, 0)),
        ('NiBlendColorInterpolator', f32(0.5, 0, 0.5, 1), 'NiColorInterpolator', f32(1, 0, 0, 1),
         f32(0, 0, 1, 1)),
        ('NiBlendQuaternionInterpolator', f32(1, 0, 0, 0), 'NiQuaternionInterpolator', f32(1, 0, 0, 0),
         f32(0, 0, 0, 1)),
        ('NiBlendTransformInterpolator', transform(v, (0, 0, 0), (1, 0, 0, 0), 1) if v < V110 else b'',
         'NiTransformInterpolator', tr, tr2),
        ('NiBlendAccumTransformInterpolator', accum_tail(v), 'NiTransformInterpolator', tr, tr2),
    ]


def scene(v, objects):
    """objects: (class name, record bytes); the first is the top object."""
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = ('Veldrane File Format, Version %s\n' % version_text(v)).encode()
    out += u32(v) + u32(0) + u32(len(objects))
    out += u16(len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(u16(classes.index(name)) for name, _ in objects)
    out += u32(0)  # no groups
    for _, record in objects:
        # Files up to 10.1.0.113 give each object a group index.
        out += (u32(0) if v <= version(10, 1, 0, 113) else b'') + record
    return out + u32(1) + u32(0)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_scene_stream'
    for v in (V100, V110, V401):
        for cls, tail, entry, pose_a, pose_b in cases(v):
            slots = [(1, 3.0, 0.75, 10, 1.0), (2, 1.0, 0.25, 10, 1.0)]
            record = blend(v, slots, 2, 255, 10, -128) + tail
            objects = [(cls, record), (entry, pose_a + u32(-1)), (entry, pose_b + u32(-1))]
            name = 'anim_%s_v%s.nif' % (cls[len('NiBlend'):-len('Interpolator')].lower(), version_text(v))
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(scene(v, objects))


if __name__ == '__main__':
    main()
