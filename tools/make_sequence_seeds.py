#!/usr/bin/env python3
"""Writes animation files for the scene-stream fuzz target: controller
sequences at each form of their record (10.1.0.103 with whole controllers,
10.1.0.106 with the byte after the key range, 10.1.0.110, 10.1.0.113 and
10.4.0.1 with a string palette), an old sequence record (4.1.0.12), a
keyframe manager with an embedded clip (4.1.0.2) and a sequence stream helper
(4.0.0.2). Written from the file layout alone, not by the engine's writer.

    tools/make_sequence_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import struct
import sys

FLT_MAX = 3.4028234663852886e38
NONE = 0xFFFFFFFF


def version(a, b, c, d):
    return (a << 24) | (b << 16) | (c << 8) | d


def u8(v):
    return struct.pack('<B', v & 0xFF)


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def f32(*vs):
    return b''.join(struct.pack('<f', v) for v in vs)


def string(text):
    return u32(0) if text is None else u32(len(text)) + text.encode()


def version_text(v):
    return '%d.%d.%d.%d' % (v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def extra_part(v, name, next_link=NONE):
    if v >= version(5, 0, 0, 11):
        return string(name)
    return u32(next_link) + u32(0)


def text_keys(v, keys, next_link=NONE):
    out = extra_part(v, 'keys', next_link) + u32(len(keys))
    return out + b''.join(f32(t) + string(text) for t, text in keys)


def controller_part(v, next_link, target, lo=0.0, hi=1.0, flags=0x0C):
    out = u32(next_link) + u16(flags) + f32(1.0, 0.0, lo, hi) + u32(target)
    return out + (u8(0) if v == version(10, 0, 1, 1) else b'')


def keyframe_data(x):
    # No rotation keys, two linear position keys at x, no scale keys.
    return u32(0) + u32(2) + u32(1) + f32(0, x, 0, 0) + f32(1, x, 0, 0) + u32(0)


def pose(v, x):
    out = f32(x, 0, 0) + f32(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX) + f32(-FLT_MAX)
    if v < version(10, 1, 0, 110):
        out += u8(1) + u8(0) + u8(0)
    return out + u32(NONE)


KEYS = [(0.0, 'start'), (0.5, 'morph:a'), (1.5, 'Foot01_down'), (2.0, 'end')]
NAMES = ['Bone0', 'Bone1']


def sequence(v):
    """The clip "walk" (0) of two transform items (1, 2), text keys (3) and,
    from 10.1.0.113, the palette (4)."""
    palette = b''
    offsets = []
    for name in NAMES:
        offsets.append(len(palette))
        palette += name.encode() + b'\0'
    ctlr_type = len(palette)
    palette += b'NiTransformController\0'
    out = string('walk') + u32(2) + u32(1)
    for i, name in enumerate(NAMES):
        out += u32(1 + i) + u32(NONE)
        if v <= version(10, 1, 0, 110):
            out += u32(0) + u8(0)
        if v >= version(10, 1, 0, 113):
            out += u32(4) + u32(offsets[i]) + u32(NONE) + u32(ctlr_type) + u32(NONE) + u32(NONE)
        else:
            out += string(name) + string(None) + string('NiTransformController') + string(None) + string(None)
    out += f32(1.0) + u32(3) + u32(0) + f32(1.0, 0.0, 0.0, 2.0)
    if v < version(10, 1, 0, 107):
        out += u8(0)
    out += u32(NONE) + string('Root')
    if v >= version(10, 1, 0, 113):
        out += u32(4)
    objects = [('NiControllerSequence', out), ('NiTransformInterpolator', pose(v, 1.0)),
               ('NiTransformInterpolator', pose(v, 2.0)), ('NiTextKeyExtraData', text_keys(v, KEYS))]
    if v >= version(10, 1, 0, 113):
        objects.append(('NiStringPalette', u32(len(palette)) + palette + u32(len(palette))))
    return objects


def old_sequence():
    """10.1.0.103: the clip (0) names Bone0 for a keyframe controller (1,
    data 2) and a material property of Bone1 for a second one (3, data 4)."""
    v = version(10, 1, 0, 103)
    out = string('walk') + string('Root') + u32(5) + u32(2)
    out += string('Bone0') + u32(1) + string('Bone1\nPROP\nNiMaterialProperty') + u32(3)
    return [('NiControllerSequence', out),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(2)), ('NiKeyframeData', keyframe_data(1.0)),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(4)), ('NiKeyframeData', keyframe_data(2.0)),
            ('NiTextKeyExtraData', text_keys(v, KEYS))]


def old_sequence_record():
    """4.1.0.12: an NiSequence of an absent and a named target."""
    v = version(4, 1, 0, 12)
    out = string('walk') + u32(3) + u32(NONE) + u32(2) + string(None) + u32(1) + string('Bone1') + u32(3)
    return [('NiSequence', out),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(2)), ('NiKeyframeData', keyframe_data(1.0)),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(4)), ('NiKeyframeData', keyframe_data(4.0))]


def keyframe_manager():
    """4.1.0.2: a manager with one embedded clip of two targets."""
    v = version(4, 1, 0, 2)
    out = controller_part(v, NONE, NONE) + u32(1) + u8(0) + string('walk') + u32(7) + u32(1) + u32(2)
    out += string('Bone0') + u32(2) + string('Bone1') + u32(4)
    return [('NiKeyframeManager', out), ('NiTextKeyExtraData', text_keys(v, KEYS)),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(3)), ('NiKeyframeData', keyframe_data(1.0)),
            ('NiKeyframeController', controller_part(v, NONE, NONE) + u32(5)), ('NiKeyframeData', keyframe_data(2.0))]


def stream_helper():
    """4.0.0.2: a helper (0) whose extra chain runs text keys (1) and the
    names (2, 3) and whose controllers (4, 6) chain."""
    v = version(4, 0, 0, 2)
    helper = string('clip') + u32(1) + u32(4)
    return [('NiSequenceStreamHelper', helper), ('NiTextKeyExtraData', text_keys(v, KEYS, 2)),
            ('NiStringExtraData', extra_part(v, None, 3) + string('Bone0')),
            ('NiStringExtraData', extra_part(v, None) + string('Bone1')),
            ('NiKeyframeController', controller_part(v, 6, 0) + u32(5)), ('NiKeyframeData', keyframe_data(1.0)),
            ('NiKeyframeController', controller_part(v, NONE, 0) + u32(7)), ('NiKeyframeData', keyframe_data(2.0))]


def scene(v, objects):
    """objects: (class name, record bytes); the first is the top object."""
    out = ('Veldrane File Format, Version %s\n' % version_text(v)).encode()
    out += u32(v)
    if v >= version(10, 0, 1, 8):
        out += u32(0)
    out += u32(len(objects))
    if v >= version(5, 0, 0, 1):
        classes = []
        for name, _ in objects:
            if name not in classes:
                classes.append(name)
        out += u16(len(classes)) + b''.join(string(c) for c in classes)
        out += b''.join(u16(classes.index(name)) for name, _ in objects)
    if v >= version(5, 0, 0, 6):
        out += u32(0)  # no groups
    for name, record in objects:
        if v < version(5, 0, 0, 1):
            out += string(name)
        if version(5, 0, 0, 6) <= v <= version(10, 1, 0, 113):
            out += u32(0)
        out += record
    return out + u32(1) + u32(0)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_scene_stream'
    files = {'anim_sequence_v%s.nif' % version_text(v): scene(v, sequence(v))
             for v in (version(10, 1, 0, 106), version(10, 1, 0, 110), version(10, 1, 0, 113), version(10, 4, 0, 1))}
    files['anim_sequence_v10.1.0.103.nif'] = scene(version(10, 1, 0, 103), old_sequence())
    files['anim_old_sequence_v4.1.0.12.nif'] = scene(version(4, 1, 0, 12), old_sequence_record())
    files['anim_keyframe_manager_v4.1.0.2.nif'] = scene(version(4, 1, 0, 2), keyframe_manager())
    files['anim_sequence_helper_v4.0.0.2.nif'] = scene(version(4, 0, 0, 2), stream_helper())
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
