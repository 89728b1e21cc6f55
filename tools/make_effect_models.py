#!/usr/bin/env python3
"""Writes the effect models (scene files, version 10.4.0.1):
"effects/shield/shield_sphere.nif", a root over a sphere "Sphere" of radius
100 about the origin (12 rings of 16 segments) with a texturing property
whose base map wraps, for the shield's sphere effects; and
"projectiles/bolt.nif", a root over a thin bolt "Bolt" of 4 x 40 x 4 along
-Y (objects face -Y), the model of the default moving shots; and
"effects/beam/beam.nif", a root over a thin strip "Beam" of 8 x 100 x 8
along +Y and the attach nodes "Start" (at the origin) and "End" (at
(0, 100, 0)) that a beam object stretches between its two ends; and the
dust models "effects/dust_sand.nif" (a particle system "DustSand") and
"effects/dust_splash.nif" ("DustSplash"), a box emitter each whose
controller loops over 1 s, that the dust effect hangs under moving units;
and the explosion flash "effects/explosion_flash.nif" ("Flash") and the
water splash "effects/water_splash.nif" ("Splash"), whose emitters run once
over 1 s, the map animations of a destroyed object and of its parts.
Written from the file layout alone, not by the engine's own writer.

    tools/make_effect_models.py data/models
"""
import math
import os
import sys

from make_default_models import CYCLE_CLAMP, CYCLE_LOOP, node, scene, shape, spark_scene, tiled_texturing
from seed_pack import NONE, f32, u16, u32, u8


def tri_data(vertices, faces, bound):
    """NiTriShapeData: the vertices, no texture sets or normals, the bound, the triangles."""
    out = u32(0) + u16(len(vertices)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in vertices)
    out += u16(0) + u8(0)
    out += f32(*bound)
    out += u8(0)
    out += u16(0x4000)
    indices = [i for face in faces for i in face]
    out += u16(len(faces)) + u32(len(indices)) + u8(1) + u16(*indices)
    return out + u16(0)


def sphere(radius, rings, segments):
    vertices = [(0.0, 0.0, radius)]
    for r in range(1, rings):
        theta = math.pi * r / rings
        for s in range(segments):
            phi = 2 * math.pi * s / segments
            vertices.append((radius * math.sin(theta) * math.cos(phi), radius * math.sin(theta) * math.sin(phi),
                             radius * math.cos(theta)))
    vertices.append((0.0, 0.0, -radius))
    bottom = len(vertices) - 1
    faces = []
    for s in range(segments):
        faces.append((0, 1 + s, 1 + (s + 1) % segments))
    for r in range(rings - 2):
        a, b = 1 + r * segments, 1 + (r + 1) * segments
        for s in range(segments):
            t = (s + 1) % segments
            faces.append((a + s, b + s, a + t))
            faces.append((a + t, b + s, b + t))
    last = 1 + (rings - 2) * segments
    for s in range(segments):
        faces.append((last + s, bottom, last + (s + 1) % segments))
    return vertices, faces


BOLT = [(x, y, z) for z in (-2, 2) for y in (-40, 0) for x in (-2, 2)]
BOLT_FACES = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
              (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]

BEAM = [(x, y, z) for z in (-4, 4) for y in (0, 100) for x in (-4, 4)]

SPHERE_VERTICES, SPHERE_FACES = sphere(100.0, 12, 16)

MODELS = {
    'effects/shield/shield_sphere.nif': scene([
        ('NiNode', node('Scene Root', children=(1,))),
        ('NiTriShape', shape('Sphere', 2, properties=(3,))),
        ('NiTriShapeData', tri_data(SPHERE_VERTICES, SPHERE_FACES, (0, 0, 0, 100.0))),
        ('NiTexturingProperty', tiled_texturing(NONE))]),
    'projectiles/bolt.nif': scene([
        ('NiNode', node('Scene Root', children=(1,))),
        ('NiTriShape', shape('Bolt', 2)),
        ('NiTriShapeData', tri_data(BOLT, BOLT_FACES, (0, -20, 0, 20.4)))]),
    'effects/beam/beam.nif': scene([
        ('NiNode', node('Scene Root', children=(1, 3, 4))),
        ('NiTriShape', shape('Beam', 2)),
        ('NiTriShapeData', tri_data(BEAM, BOLT_FACES, (0, 50, 0, 50.4))),
        ('NiNode', node('Start')),
        ('NiNode', node('End', translate=(0, 100, 0)))]),
    'effects/dust_sand.nif': spark_scene(1.0, CYCLE_LOOP, 'DustSand'),
    'effects/dust_splash.nif': spark_scene(1.0, CYCLE_LOOP, 'DustSplash'),
    'effects/explosion_flash.nif': spark_scene(1.0, CYCLE_CLAMP, 'Flash'),
    'effects/water_splash.nif': spark_scene(1.0, CYCLE_CLAMP, 'Splash'),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in MODELS.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
