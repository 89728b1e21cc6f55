#!/usr/bin/env python3
"""Writes scene files (version 10.4.0.1) of lights, texture effects,
billboard and level-of-detail nodes, lines and particles: seeds for the
scene-stream fuzz target, so that it starts inside those loaders. Written
from the file layout alone, not by the engine's own writer.

    tools/make_effect_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from seed_pack import NONE, VERSION, f32, i32, s16, string, u16, u32, u8


def links(ids):
    return u32(len(ids)) + b''.join(u32(i) for i in ids)


def av(name, translate=(0, 0, 0), scale=1.0):
    """NiObjectNET and NiAVObject parts: no extra data, controller, properties or collision."""
    out = string(name) + u32(0) + u32(NONE)
    out += u16(0x10) + f32(*translate) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(scale)
    return out + u32(0) + u32(NONE)


def node(name, children=(), effects=(), translate=(0, 0, 0)):
    return av(name, translate) + links(children) + links(effects)


def effect(name, unaffected=(), translate=(0, 0, 0)):
    return av(name, translate) + u8(1) + links(unaffected)


def light(name, unaffected=()):
    """Dimmer, ambient, diffuse and specular colours."""
    return effect(name, unaffected) + f32(0.75) + f32(0.1, 0.2, 0.3) + f32(0.9, 0.8, 0.7) + f32(1, 1, 1)


def point_light(name):
    return light(name) + f32(1, 0.5, 0.25)


def spot_light(name, unaffected=()):
    return light(name, unaffected) + f32(1, 0.5, 0.25) + f32(0.8, 2)


def texture_effect(name, texture_type):
    out = effect(name, translate=(3, 0, 0)) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(0, 0, 0)
    out += u32(1) + u32(3) + u32(texture_type) + u32(0)   # filter, clamp, type, coordinates
    out += u32(NONE) + u8(1) + f32(1, 0, 0, 2)             # no texture, plane on
    return out + s16(0, -75)


def geometry(name, data_link):
    """NiGeometry part: data, no skin, no shader, file word."""
    return av(name) + u32(data_link) + u32(NONE) + u8(0) + u32(0)


VERTICES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]


def geometry_data():
    out = u32(0) + u16(len(VERTICES)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in VERTICES)
    out += u16(0) + u8(0)                                  # layout word, no normals
    out += f32(0.5, 0.5, 0, 1.0)                           # bound
    out += u8(0)                                           # no colours
    return out + u16(0x8000)


def particles_data(rotations=True):
    n = len(VERTICES)
    out = geometry_data() + u8(1) + f32(*[0.5 + i for i in range(n)]) + u16(3)
    out += u8(1) + f32(*[2.0] * n) + u8(1 if rotations else 0)
    if rotations:
        out += b''.join(f32(1, 0, 0, 0) for _ in range(n))
    return out


def scene(objects, tops=(0,)):
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = b'Veldrane File Format, Version 10.4.0.1\n'
    out += u32(VERSION) + u32(0) + u32(len(objects))
    out += u16(len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(u16(classes.index(name)) for name, _ in objects)
    out += u32(0)                                          # no groups
    out += b''.join(record for _, record in objects)
    return out + u32(len(tops)) + b''.join(u32(t) for t in tops)


SEEDS = {
    # root: children 1 (shaded node), 2 (point light), 3 (spot light), 4
    # (ambient light); effects: the ambient light and the spot light, which
    # leaves node 1 out. Effect lists hold no references: the lights are
    # children too.
    'effects_lights_v10.4.0.1.nif': scene([
        ('NiNode', node('root', children=(1, 2, 3, 4), effects=(4, 3))),
        ('NiNode', node('shaded')),
        ('NiPointLight', point_light('point')),
        ('NiSpotLight', spot_light('spot', unaffected=(1,))),
        ('NiAmbientLight', light('ambient')),
        ('NiDirectionalLight', light('sun')),
    ], tops=(0, 5)),
    'effects_texture_v10.4.0.1.nif': scene([
        ('NiNode', node('root', children=(1, 2), effects=(1, 2))),
        ('NiTextureEffect', texture_effect('shadow', 1)),
        ('NiTextureEffect', texture_effect('fog', 3)),
    ]),
    # A billboard over a LOD node with range data, and screen data beside.
    'billboard_lod_v10.4.0.1.nif': scene([
        ('NiBillboardNode', node('board', children=(1,)) + u16(0)),
        ('NiLODNode', node('lod', children=(2, 3)) + u16(1) + i32(0) + u32(4)),
        ('NiNode', node('near')),
        ('NiNode', node('far')),
        ('NiRangeLODData', f32(0, 0, 0) + u32(2) + f32(0, 50, 50, 500)),
        ('NiScreenLODData', f32(0, 0, 0, 1) + f32(0, 0, 0, 1) + u32(2) + f32(0.5, 0.1)),
    ], tops=(0, 5)),
    'lines_particles_v10.4.0.1.nif': scene([
        ('NiLines', geometry('lines', 1)),
        ('NiLinesData', geometry_data() + u8(1) + u8(0) + u8(1) + u8(0)),
        ('NiParticles', geometry('particles', 3)),
        ('NiParticlesData', particles_data(rotations=False)),
        ('NiParticleMeshes', geometry('meshes', 5)),
        ('NiParticleMeshesData', particles_data() + u32(6)),
        ('NiNode', node('container', children=(7,))),
        ('NiNode', node('mesh')),
    ], tops=(0, 2, 4)),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
