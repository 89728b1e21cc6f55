#!/usr/bin/env python3
"""Writes the effect models (scene files, version 10.4.0.1):
"effects/shield/shield_sphere.nif", a root over a sphere "Sphere" of radius
100 about the origin (12 rings of 16 segments) with a texturing property
whose base map wraps, for the shield's sphere effects; and
"projectiles/bolt.nif", a root over a thin bolt "Bolt" of 4 x 40 x 4 along
-Y (objects face -Y), the model of the default moving shots;
"projectiles/rocket.nif", the same body "Rocket" with the node
"TrailEmitter" at its tail (the origin), where the rocket's trail starts; and
"effects/beam/beam.nif", a root over a thin strip "Beam" of 8 x 100 x 8
along +Y and the attach nodes "Start" (at the origin) and "End" (at
(0, 100, 0)) that a beam object stretches between its two ends; and the
dust models "effects/dust_sand.nif" (a particle system "DustSand") and
"effects/dust_splash.nif" ("DustSplash"), a box emitter each whose
controller loops over 1 s, that the dust effect hangs under moving units;
the explosion flash "effects/explosion_flash.nif" ("Flash") and the water
splash "effects/water_splash.nif" ("Splash"), whose emitters run once over
1 s, the map animations of a destroyed object and of its parts; and the
batched shot effects' models (see SHOT_MODELS below); and the raindrop
"weather/raindrop.nif", a root over the drop node "Drop" over a thin streak
"Raindrop" of two crossed quads 1 wide from z 0 to 60, the mesh of every
rain particle.
Written from the file layout alone, not by the engine's own writer.

    tools/make_effect_models.py data/models
"""
import math
import os
import sys

from make_default_models import (CYCLE_CLAMP, CYCLE_LOOP, V401, av, emitter, emitter_controller, links, modifier,
                                 node, point_light, psys_data, scene, shape, source_texture, spark_scene, string,
                                 tiled_texturing)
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
    'projectiles/rocket.nif': scene([
        ('NiNode', node('Scene Root', children=(1, 3))),
        ('NiTriShape', shape('Rocket', 2)),
        ('NiTriShapeData', tri_data(BOLT, BOLT_FACES, (0, -20, 0, 20.4))),
        ('NiNode', node('TrailEmitter'))]),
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

# The batched shot effects. Each shape carries no texture set, so the copy
# number of an instanced batch is the first one; the shaders take their
# texture coordinates from the positions.
#   effects/tracer.nif        a strip "Tracer" 1 wide (x -0.5 .. 0.5) from
#                             tail (y 0) to head (y 1), technique "_Tracer"
#   effects/muzzle_rifle.nif  two crossed strips "Flash" from the muzzle
#                             (z 0) out to z 1, technique "_Muzzle"; a point
#                             light "FlashLight"; a billboard node "GlowBoard"
#                             over a square "Glow" of 1 x 1, technique
#                             "_Billboard"
#   effects/beam.nif          a strip "Beam" like the tracer's, for "_Shot"
#   effects/glow.nif          a billboard node over the glow square
#   effects/smoke.nif         a particle system "Smoke" of material
#                             "_Part_Smoke" whose box emitter loops over 2 s,
#                             which the model loader makes clustered smoke
STRIP = [(-0.5, 0.0, 0.0), (0.5, 0.0, 0.0), (-0.5, 1.0, 0.0), (0.5, 1.0, 0.0)]
STRIP_FACES = [(0, 1, 2), (2, 1, 3)]
CROSS = [(-0.5, 0.0, 0.0), (0.5, 0.0, 0.0), (-0.5, 0.0, 1.0), (0.5, 0.0, 1.0),
         (0.0, -0.5, 0.0), (0.0, 0.5, 0.0), (0.0, -0.5, 1.0), (0.0, 0.5, 1.0)]
CROSS_FACES = [(0, 1, 2), (2, 1, 3), (4, 5, 6), (6, 5, 7)]
SQUARE = [(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (-0.5, 0.5, 0.0), (0.5, 0.5, 0.0)]


def textured(first, texture):
    """The texturing property at `first` and its source texture after it."""
    return [('NiTexturingProperty', tiled_texturing(NONE, first + 1)),
            ('NiSourceTexture', source_texture(texture))]


def strip_model(name, technique, texture):
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiTriShape', shape(name, 2, shader=technique, properties=(3,))),
                  ('NiTriShapeData', tri_data(STRIP, STRIP_FACES, (0, 0.5, 0, 0.71)))] +
                 textured(3, texture))


def glow_objects(first):
    """A billboard node at `first` over the glow square."""
    return [('NiBillboardNode', node('GlowBoard', children=(first + 1,)) + u16(0)),
            ('NiTriShape', shape('Glow', first + 2, shader='_Billboard', properties=(first + 3,))),
            ('NiTriShapeData', tri_data(SQUARE, STRIP_FACES, (0, 0, 0, 0.71)))] + \
        textured(first + 3, 'data/textures/effects/glow.dds')


def smoke_scene():
    system = av('Smoke', controller=3) + u32(2) + u32(NONE) + u8(1) + string('_Part_Smoke') + u32(0) + u32(0)
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiParticleSystem', system + u8(1) + links((4,))),
                  ('NiPSysData', psys_data(V401, active=0, added=0, base=0)),
                  ('NiPSysEmitterCtlr', emitter_controller(1, 'Emitter', 0.0, 2.0, CYCLE_LOOP)),
                  ('NiPSysBoxEmitter', modifier('Emitter', 1000, target=1) + emitter(V401) + u32(NONE) +
                   f32(40, 40, 20))])


SHOT_MODELS = {
    'effects/tracer.nif': strip_model('Tracer', '_Tracer', 'data/textures/effects/tracer.dds'),
    'effects/beam.nif': strip_model('Beam', '_Shot', 'data/textures/effects/beam.dds'),
    'effects/muzzle_rifle.nif': scene(
        [('NiNode', node('Scene Root', children=(1, 5, 6))),
         ('NiTriShape', shape('Flash', 2, shader='_Muzzle', properties=(3,))),
         ('NiTriShapeData', tri_data(CROSS, CROSS_FACES, (0, 0, 0.5, 0.87)))] +
        textured(3, 'data/textures/effects/muzzle_rifle.dds') +
        [('NiPointLight', point_light('FlashLight'))] + glow_objects(6)),
    'effects/glow.nif': scene([('NiNode', node('Scene Root', children=(1,)))] + glow_objects(1)),
    'effects/smoke.nif': smoke_scene(),
}
MODELS.update(SHOT_MODELS)

# The raindrop: the weather takes the root's first child as the drop mesh.
RAINDROP = [(-0.5, 0, 0), (0.5, 0, 0), (-0.5, 0, 60), (0.5, 0, 60),
            (0, -0.5, 0), (0, 0.5, 0), (0, -0.5, 60), (0, 0.5, 60)]
RAINDROP_FACES = [(0, 1, 2), (2, 1, 3), (4, 5, 6), (6, 5, 7)]
MODELS['weather/raindrop.nif'] = scene([
    ('NiNode', node('Scene Root', children=(1,))),
    ('NiNode', node('Drop', children=(2,))),
    ('NiTriShape', shape('Raindrop', 3)),
    ('NiTriShapeData', tri_data(RAINDROP, RAINDROP_FACES, (0, 0, 30, 30.01)))])

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, data in MODELS.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
