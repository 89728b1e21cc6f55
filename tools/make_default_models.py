#!/usr/bin/env python3
"""Writes the test models of the default data (scene files, version
10.4.0.1): "crate.nif", a root over a box shape and a "Lid" node, and
"crate_broken.nif", the same box without its lid, and "walker.nif", a
box body with a "Facing" marker at its front (objects face -Y). Written from the file
layout alone, not by the engine's own writer.

    tools/make_default_models.py data/models/test
"""
import os
import sys

from seed_pack import NONE, VERSION, f32, string, u16, u32, u8


def links(ids):
    return u32(len(ids)) + b''.join(u32(i) for i in ids)


def av(name, translate=(0, 0, 0)):
    """NiObjectNET and NiAVObject parts: no extra data, controller, properties or collision."""
    out = string(name) + u32(0) + u32(NONE)
    out += u16(0x10) + f32(*translate) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(1)
    return out + u32(0) + u32(NONE)


def node(name, children=(), translate=(0, 0, 0)):
    return av(name, translate) + links(children) + links(())


def shape(name, data_link):
    """NiGeometry part: data, no skin, no shader, file word."""
    return av(name) + u32(data_link) + u32(NONE) + u8(0) + u32(0)


# A box of 100 x 100 x 60 standing on the origin.
CORNERS = [(x, y, z) for z in (0, 60) for y in (-50, 50) for x in (-50, 50)]
FACES = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
         (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]


def box_data():
    out = u32(0) + u16(len(CORNERS)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in CORNERS)
    out += u16(0) + u8(0)                                  # no texture sets, no normals
    out += f32(0, 0, 30, 76.81)                            # bound: centre, radius
    out += u8(0)                                           # no colours
    out += u16(0x4000)
    indices = [i for face in FACES for i in face]
    out += u16(len(FACES)) + u32(len(indices)) + u8(1) + u16(*indices)
    return out + u16(0)                                    # no same-position groups


def scene(objects):
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = b'Veldrane File Format, Version 10.4.0.1\n'
    out += u32(VERSION) + u32(0) + u32(len(objects))
    out += u16(len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(u16(classes.index(name)) for name, _ in objects)
    out += u32(0)                                          # no stream groups
    out += b''.join(record for _, record in objects)
    return out + u32(1) + u32(0)                           # one top object: the root


MODELS = {
    'crate.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Box', 2)),
                        ('NiTriShapeData', box_data()), ('NiNode', node('Lid', translate=(0, 0, 60)))]),
    'crate_broken.nif': scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriShape', shape('Box', 2)),
                               ('NiTriShapeData', box_data())]),
    'walker.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Body', 2)),
                         ('NiTriShapeData', box_data()), ('NiNode', node('Facing', translate=(0, -50, 30)))]),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in MODELS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
