#!/usr/bin/env python3
"""Writes the models of the default buildings (scene files, version
10.4.0.1): for each main building ("controltower", "temple", "portal") a
root over a block body and the nodes "pt_spawn" and "pt_exit" at its front
(objects face -Y) and "pt_top" above it; the three damage stages
"<name>_d1.nif" to "<name>_d3.nif", the same nodes over ever lower bodies;
the safe area "<name>_sfa.nif", a flat disc of 16 sides around the
origin. "wall.nif" is a strip 800 long along x (a wall of half length 200
shows its middle 400), 20 thick and 100 high. Each main building also gets
its animation description "<name>.kfm" over "<name>.nif" with one looping
clip "idle" of 4 s ("<name>_idle.kf") and the model description
"<name>.nif.dt" that records it.
Written from the file layout alone, not by the engine's own writer.

    tools/make_building_models.py data/models/buildings
"""
import math
import os
import sys

from make_default_models import node, scene, shape
from make_unit_models import clip, number
from seed_pack import f32, u16, u32, u8

FACES = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
         (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]

MAIN_BUILDINGS = ('controltower', 'temple', 'portal')
IDLE_LENGTH = 4.0


def tri_data(vertices, faces, bound):
    out = u32(0) + u16(len(vertices)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in vertices)
    out += u16(0) + u8(0)                                  # no texture sets, no normals
    out += f32(*bound)                                     # bound: centre, radius
    out += u8(0)                                           # no colours
    out += u16(0x4000)
    indices = [i for face in faces for i in face]
    out += u16(len(faces)) + u32(len(indices)) + u8(1) + u16(*indices)
    return out + u16(0)                                    # no same-position groups


def block(half_x, half_y, height):
    corners = [(x, y, z) for z in (0, height) for y in (-half_y, half_y) for x in (-half_x, half_x)]
    radius = math.sqrt(half_x * half_x + half_y * half_y + (height / 2) ** 2)
    return tri_data(corners, FACES, (0, 0, height / 2, round(radius, 2)))


def disc(radius, sides=16):
    ring = [(round(radius * math.cos(2 * math.pi * i / sides), 3), round(radius * math.sin(2 * math.pi * i / sides), 3),
             1.0) for i in range(sides)]
    faces = [(0, 1 + i, 1 + (i + 1) % sides) for i in range(sides)]
    return tri_data([(0.0, 0.0, 1.0)] + ring, faces, (0, 0, 1, radius))


def building(height, depth):
    return scene([('NiNode', node('Scene Root', children=(1, 3, 4, 5))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', block(150, depth, height)),
                  ('NiNode', node('pt_spawn', translate=(0, -depth - 20, 0))),
                  ('NiNode', node('pt_exit', translate=(0, -depth - 150, 0))),
                  ('NiNode', node('pt_top', translate=(0, 0, height)))])


def wall():
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiTriShape', shape('Strip', 2)),
                  ('NiTriShapeData', block(400, 10, 100))])


def models():
    out = {}
    for name, height, depth in zip(MAIN_BUILDINGS, (300, 220, 260), (150, 170, 140)):
        out[name + '.nif'] = building(height, depth)
        for stage in (1, 2, 3):
            out['%s_d%d.nif' % (name, stage)] = building(height * (4 - stage) // 4, depth)
        out[name + '_sfa.nif'] = scene([('NiNode', node('Scene Root', children=(1,))),
                                        ('NiTriShape', shape('Area', 2)),
                                        ('NiTriShapeData', disc(depth + 150.0))])
    out['wall.nif'] = wall()
    return out


def animated_files():
    files = {}
    for name in MAIN_BUILDINGS:
        files[name + '_idle.kf'] = clip('idle', IDLE_LENGTH, True, ())
        files[name + '.kfm'] = (';Veldrane KFM File Version 1.1\nMODEL#%s.nif#Scene Root\n'
                                'ANIMATION#EVENTCODE 1#idle#%s_idle.kf#INDEX 0\nEND_KFM_FILE\n' % (name, name)).encode()
        files[name + '.nif.dt'] = ('model {\n\tanimations {\n\t\tidle {\n\t\t\tloop = 1\n\t\t\tduration = %s\n'
                                   '\t\t}\n\t}\n}\n' % number(IDLE_LENGTH)).encode()
    return files


if __name__ == '__main__':
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in list(models().items()) + list(animated_files().items()):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
