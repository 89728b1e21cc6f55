#!/usr/bin/env python3
"""Writes scene files (version 10.4.0.1) of models with the marker nodes that
model preparation reads ("hole" over a shape, "Decal" nodes, "pt_top",
"pt_ground") and shapes with shader names: seeds for the scene-stream fuzz
target. Written from the file layout alone, not by the engine's own writer.

    tools/make_marker_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from make_geometry_seeds import scene, shape_data
from seed_pack import NONE, f32, string, u16, u32, u8


def links(ids):
    return u32(len(ids)) + b''.join(u32(i) for i in ids)


def av(name, translate=(0, 0, 0), flags=0x10):
    """NiObjectNET and NiAVObject parts: no extra data, controller, properties or collision."""
    out = string(name) + u32(0) + u32(NONE)
    out += u16(flags) + f32(*translate) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(1)
    return out + u32(0) + u32(NONE)


def node(name, children=(), translate=(0, 0, 0)):
    return av(name, translate) + links(children) + links(())


def shape(name, data_link, shader=None, flags=0x10):
    out = av(name, flags=flags) + u32(data_link) + u32(NONE)
    out += (u8(1) + string(shader) + u32(0)) if shader else u8(0)
    return out + u32(0)


SEEDS = {
    'model_markers_v10.4.0.1.nif': scene([
        ('NiNode', node('Scene Root', children=(1, 3, 5, 6, 7))),
        ('NiNode', node('hole', children=(2,), translate=(399.5, 399.5, 0))),
        ('NiTriShape', shape('HoleShape', 8)),
        ('NiNode', node('DecalA', children=(4,))),
        ('NiNode', node('decalB')),
        ('NiNode', node('pt_top', translate=(0, 0, 10))),
        ('NiNode', node('pt_ground')),
        ('NiTriShape', shape('Body', 8, '_Skin_Alpha_Shadows')),
        ('NiTriShapeData', shape_data()),
    ]),
    'model_shader_rows_v10.4.0.1.nif': scene([
        ('NiNode', node('Scene Root', children=(1, 2, 3, 4))),
        ('NiTriShape', shape('Shield', 5, '_Effect_Shield')),
        ('NiTriShape', shape('Corona', 5, '_Effect_Corrona')),
        ('NiTriShape', shape('Glass', 5, '_Misc_Transparent', flags=0x90)),
        ('NiTriShape', shape('Plain', 5, None, flags=0xD0)),
        ('NiTriShapeData', shape_data()),
    ]),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
