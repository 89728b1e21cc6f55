#!/usr/bin/env python3
"""Writes scene files (version 10.4.0.1) whose TestVolumeHolder objects carry
bounding-volume records of every kind: seeds for the scene-stream fuzz target,
also loaded by the volume tests. Written from the file layout alone, not by
the engine's own writer.

    tools/make_volume_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import struct
import sys

from seed_pack import VERSION, f32, i32, string, u32

# Volume records: the kind tag, then the kind's fields.
SPHERE = i32(0) + f32(1.0, 2.0, 3.0, 0.5)
BOX = i32(1) + f32(0.0, 1.0, 0.0, 0.6, 0.8, 0.0, -0.8, 0.6, 0.0, 0.0, 0.0, 1.0, 2.0, 1.0, 0.5)
CAPSULE = i32(2) + f32(0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 3.0, 1.0)
OLD_SPHERE = i32(3) + f32(*[float(i) for i in range(1, 13)])
HALFSPACE = i32(5) + f32(0.0, 2.0, 0.0, 1.0, 4.0, 5.0, 6.0)


def union(*members):
    return i32(4) + u32(len(members)) + b''.join(members)


def holder(record):
    return b'\x01' + record if record is not None else b'\x00'


def scene(objects):
    """objects: (class name, record bytes); every object is a top object."""
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = b'Veldrane File Format, Version 10.4.0.1\n'
    out += u32(VERSION) + u32(0) + u32(len(objects))
    out += struct.pack('<H', len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(struct.pack('<H', classes.index(name)) for name, _ in objects)
    out += u32(0)  # no groups
    out += b''.join(record for _, record in objects)
    out += u32(len(objects)) + b''.join(u32(i) for i in range(len(objects)))
    return out


def leaf(value):
    return ('TestLeaf', f32(value))


def vol(record):
    return ('TestVolumeHolder', holder(record))


SEEDS = {
    'volume-none.nif': [vol(None)],
    'volume-sphere.nif': [vol(SPHERE), leaf(7.0)],
    'volume-box.nif': [vol(BOX), leaf(7.0)],
    'volume-capsule.nif': [vol(CAPSULE), leaf(7.0)],
    'volume-old-sphere.nif': [vol(OLD_SPHERE), leaf(7.0)],
    'volume-halfspace.nif': [vol(HALFSPACE), leaf(7.0)],
    'volume-union.nif': [vol(union(SPHERE, union(BOX, CAPSULE), HALFSPACE, union())), leaf(7.0)],
    'volume-all.nif': [vol(SPHERE), vol(BOX), vol(CAPSULE), vol(OLD_SPHERE), vol(union(SPHERE, BOX)),
                       vol(HALFSPACE), leaf(7.0)],
    # Refused: a tag outside 0 to 5, at the top and inside a union.
    'volume-bad-tag.nif': [vol(i32(7) + f32(1.0, 2.0, 3.0, 4.0)), leaf(7.0)],
    'volume-bad-member.nif': [vol(union(SPHERE, i32(-1) + f32(1.0, 2.0, 3.0, 4.0))), leaf(7.0)],
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_scene_stream'
    for name, objects in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(scene(objects))


if __name__ == '__main__':
    main()
