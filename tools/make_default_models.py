#!/usr/bin/env python3
"""Writes the test models of the default data (scene files, version
10.4.0.1): "crate.nif", a root over a box shape and a "Lid" node, and
"crate_broken.nif", the same box without its lid; "walker.nif", a box body
with a "Facing" marker at its front (objects face -Y); "post.nif", the box
with the nodes "SnapNode01" and "Decal01" (a decal node), and "lamp.nif", a
root over a point light whose reach is the float extra data "fMaxDist" -400;
"tower.nif", a box body with the faction shader "_Bld_Tower", a trim with
"_Misc_Trim", a bare box without a shader and a "Top" node where trails
hang; "banner.nif", a cloth 200 high with "_Embel_Diffuse", a pole with
"_Embel_Dark_AO" (ambient-occlusion shaders) and an emblem with the faction
shader "_Bld_Banner"; "spark.nif", a particle system "Spark" with a box
emitter whose emitter controller is clamped at 3 s (no live particles),
"spark_long.nif" the same clamped at 5 s and "spark_loop.nif" the same
looping over 3 s;
"light.nif" and "spotlight.nif", a point light and a spot light "Light"
beside a marker box "Box"; "builder.nif", a root over a body and the nodes "Hammer",
"Tool", "Head", "Hand01" to "Hand03" and the attachment point "pt_Hand",
with its animation description "builder.kfm" and the clips "builder_*.kf": idle (1 s),
idle2 (2 s), walk (1 s, "step" at 0.5 s), run (0.5 s) and work (2 s,
"action" at 0.5 s); "torch.nif", a small box with a "Flame" node;
"ping.nif", a spark whose emitter controller is clamped at 2.5 s (a map
animation without animator); "flame.nif" and "smoke.nif", small boxes
"Flame" and "Smoke" that a molten spot hangs on itself;
"soldier.nif", a body with a twelve-bone skeleton ("Bip01 Pelvis" at 90,
the spine, neck and head above it, two arms of two bones and two legs of
two bones); "debris.nif", a small box "Chunk";
"beam.nif", a beam
shape whose base map wraps and carries a texture transform (with a
texture-transform controller on its texturing property) between the attach
nodes "Start" and "End". With --ui the interface's models: "selection_corners.nif" (four L-shaped
corners with one material), "def_confirmation.nif", a ring (radius 40 to 50) that shrinks from scale 1 to
0.2 over 0.5 s, and "ping_general.nif",
a flat ring (radius 13 to 16 in the x-y plane) whose root's transform
controller scales it linearly from 0.25 at 0 s to 1 at 1 s, then holds.
With --earth the campaign globe's models: "Earth.nif", a root over the node
"EarthGlobe" holding "Globe", a sphere of radius 5000 (32 segments round the
vertical axis, 16 rings, normals outwards) whose base map is
"data/textures/earth/globe.dds" (u along the longitude, v from the north
pole), and the empty node "HS_ROOT" where the hot spots hang; "Hotspot.nif"
and "Hotspot2.nif", cones 300 high of radius 60 (12 segments, apex up)
glowing orange and blue (their materials' emissive colours).
Written from the file layout alone, not by the engine's own writer.

    tools/make_default_models.py data/models/test
    tools/make_default_models.py --decals data/terrain/decals (the decal models)
    tools/make_default_models.py --ui data/models/ui (the interface's models: selection marks, the ping)
    tools/make_default_models.py --earth data/models/earth (the campaign globe's models)
    tools/make_default_models.py --embelishments data/models/embelishments/common (rocks, ruins, the vent)
    tools/make_default_models.py --flora data/terrain/flora (the shrub, palm, tuft and haze of the flora sets)
"""
import math
import os
import sys

from make_particle_seeds import V401, emitter, modifier, psys_data
from seed_pack import NONE, VERSION, f32, string, u16, u32, u8


def links(ids):
    return u32(len(ids)) + b''.join(u32(i) for i in ids)


def av(name, translate=(0, 0, 0), extra=(), controller=NONE, properties=(), rotate=(1, 0, 0, 0, 1, 0, 0, 0, 1)):
    """NiObjectNET and NiAVObject parts: the extra data links, the controller (none by default), the property
    links (none by default), no collision; the rotation's rows."""
    out = string(name) + links(extra) + u32(controller)
    out += u16(0x10) + f32(*translate) + f32(*rotate) + f32(1)
    return out + links(properties) + u32(NONE)


def node(name, children=(), translate=(0, 0, 0), extra=(), controller=NONE, rotate=(1, 0, 0, 0, 1, 0, 0, 0, 1)):
    return av(name, translate, extra, controller, rotate=rotate) + links(children) + links(())


def point_light(name, extra=()):
    """NiDynamicEffect (on, no unaffected nodes), NiLight (dimmer, colours), attenuations."""
    out = av(name, extra=extra) + u8(1) + u32(0)
    out += f32(1) + f32(0, 0, 0) + f32(1, 0.9, 0.7) + f32(1, 1, 1)
    return out + f32(0, 1, 0)


def spot_light(name, angle, exponent):
    """A point light with its cone angle and exponent."""
    return point_light(name) + f32(angle, exponent)


def particle_system(name, data_link, controller, modifiers):
    """NiGeometry part without a shader, then world space and the modifier links."""
    out = av(name, controller=controller) + u32(data_link) + u32(NONE) + u8(0) + u32(0)
    return out + u8(1) + links(modifiers)


CYCLE_LOOP, CYCLE_CLAMP = 0, 2


def emitter_controller(target, modifier, start, stop, cycle=CYCLE_CLAMP):
    """NiTimeController (active, clamped unless told, frequency 1, phase 0), no interpolators, the emitter's name."""
    out = u32(NONE) + u16(0x8 | (cycle << 1)) + f32(1.0, 0.0, start, stop) + u32(target)
    return out + u32(NONE) + string(modifier) + u32(NONE)


def float_extra(name, value):
    return string(name) + f32(value)


def shape(name, data_link, shader=None, properties=()):
    """NiGeometry part: data, no skin, the shader by name (implementation 0) or none, file word."""
    out = av(name, properties=properties) + u32(data_link) + u32(NONE)
    out += (u8(1) + string(shader) + u32(0)) if shader else u8(0)
    return out + u32(0)


def tiled_texturing(controller, texture=NONE):
    """NiTexturingProperty: apply mode 2 (modulate), a base map only (the linked texture, none by default,
    wrap in s and t, trilinear filter, set 0) with a texture transform (no translation, scale 1, no rotation,
    method 0, centre (0.5, 0.5)), no shader maps."""
    out = string('') + links(()) + u32(controller) + u32(2)
    out += u32(1) + u8(1) + u32(texture) + u32(3) + u32(2) + u32(0) + u16(0) + u16(0)
    out += u8(1) + f32(0, 0, 1, 1, 0) + u32(0) + f32(0.5, 0.5)
    return out + u32(0)


def texture_transform_controller(target):
    """NiTimeController (active, looping, frequency 1, phase 0, keys 0 to 1), no interpolator, the base map's
    translation along u (not a shader map)."""
    out = u32(NONE) + u16(0x8) + f32(1.0, 0.0, 0.0, 1.0) + u32(target)
    return out + u32(NONE) + u8(0) + u32(0) + u32(0)


# A box of 100 x 100 x 60 standing on the origin.
CORNERS = [(x, y, z) for z in (0, 60) for y in (-50, 50) for x in (-50, 50)]
# A cloth of 100 x 10 x 200.
TALL_CORNERS = [(x, y, z) for z in (0, 200) for y in (-5, 5) for x in (-50, 50)]
# A spark of 10 x 10 x 10.
SMALL_CORNERS = [(x, y, z) for z in (0, 10) for y in (-5, 5) for x in (-5, 5)]
FACES = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
         (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]


def box_data(corners=CORNERS, bound=(0, 0, 30, 76.81)):
    out = u32(0) + u16(len(corners)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in corners)
    out += u16(0) + u8(0)                                  # no texture sets, no normals
    out += f32(*bound)                                     # bound: centre, radius
    out += u8(0)                                           # no colours
    out += u16(0x4000)
    indices = [i for face in FACES for i in face]
    out += u16(len(FACES)) + u32(len(indices)) + u8(1) + u16(*indices)
    return out + u16(0)                                    # no same-position groups


# A flat square of 200 x 200 on the origin: the shape of a decal model.
QUAD_CORNERS = [(x, y, 0) for y in (-100, 100) for x in (-100, 100)]
QUAD_FACES = [(0, 1, 2), (2, 1, 3)]


def quad_data():
    out = u32(0) + u16(len(QUAD_CORNERS)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in QUAD_CORNERS)
    out += u16(0) + u8(0)                                  # no texture sets, no normals
    out += f32(0, 0, 0, 141.43)                            # bound: centre, radius
    out += u8(0)                                           # no colours
    out += u16(0x4000)
    indices = [i for face in QUAD_FACES for i in face]
    return out + u16(len(QUAD_FACES)) + u32(len(indices)) + u8(1) + u16(*indices) + u16(0)


def source_texture(file_name):
    """NiSourceTexture: an external file by name, no pixel data, default pixel, mipmap and alpha preferences,
    releasable, loaded by the program."""
    out = string('') + links(()) + u32(NONE) + u8(1) + string(file_name) + u32(NONE)
    return out + u32(6) + u32(2) + u32(3) + u8(1) + u8(0)


def decal_model(material, texture):
    """A decal's model: a root over one flat square whose material (shader name) the decal takes, with a
    texturing property the decal copies; its base map names the decal's texture file. The square's name
    does not begin with "Decal", which marks a model's own decal node (taken out of the model)."""
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiTriShape', shape('Square', 2, shader=material, properties=(3,))),
                  ('NiTriShapeData', quad_data()), ('NiTexturingProperty', tiled_texturing(NONE, 4)),
                  ('NiSourceTexture', source_texture(texture))])


def text_keys(keys):
    """NiExtraData (an empty name), then the keys: time and text."""
    return string('') + u32(len(keys)) + b''.join(f32(t) + string(text) for t, text in keys)


def small_box(name):
    """A scene of one small box geometry of that name."""
    return scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriShape', shape(name, 2)),
                  ('NiTriShapeData', box_data(SMALL_CORNERS, (0, 0, 5, 8.66)))])


def spark_scene(length, cycle, name='Spark'):
    """A spark: a particle system whose box emitter's controller runs over the length."""
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiParticleSystem', particle_system(name, 2, 3, (4,))),
                  ('NiPSysData', psys_data(V401, active=0, added=0, base=0)),
                  ('NiPSysEmitterCtlr', emitter_controller(1, 'Emitter', 0.0, length, cycle)),
                  ('NiPSysBoxEmitter', modifier('Emitter', 1000, target=1) + emitter(V401) + u32(NONE) +
                   f32(5, 5, 5))])


def clip(name, length, keys_link=NONE):
    """NiControllerSequence without interpolators: weight 1, looping, frequency 1, phase 0, keys 0 to length."""
    out = string(name) + u32(0) + u32(1) + f32(1.0) + u32(keys_link) + u32(0) + f32(1.0) + f32(0.0)
    return out + f32(0.0) + f32(length) + u32(NONE) + string('') + u32(NONE)


CLIPS = {'idle': (1.0, ()), 'idle2': (2.0, ()), 'walk': (1.0, ((0.5, 'step'),)), 'run': (0.5, ()),
         'work': (2.0, ((0.5, 'action'),))}
KFM = (';Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n' +
       ''.join('ANIMATION#EVENTCODE %d#%s#builder_%s.kf#INDEX 0\n' % (i + 1, name, name) for i, name in enumerate(CLIPS)) +
       'END_KFM_FILE\n')


def clip_scene(name):
    length, keys = CLIPS[name]
    if not keys:
        return scene([('NiControllerSequence', clip(name, length))])
    return scene([('NiControllerSequence', clip(name, length, 1)), ('NiTextKeyExtraData', text_keys(keys))])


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


def flat_data(corners, faces, bound):
    """NiTriShapeData of flat triangles: no texture sets, normals or colours."""
    out = u32(0) + u16(len(corners)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in corners)
    out += u16(0) + u8(0)
    out += f32(*bound)
    out += u8(0)
    out += u16(0x4000)
    indices = [i for face in faces for i in face]
    return out + u16(len(faces)) + u32(len(indices)) + u8(1) + u16(*indices) + u16(0)


def corner_data(sx, sy):
    """An L of two arms 6 long and 1.5 wide meeting at the origin, pointing along -sx and -sy (inwards)."""
    ax, ay, w = -6 * sx, -6 * sy, -1.5
    corners = [(0, 0, 0), (ax, 0, 0), (0, w * sy, 0), (ax, w * sy, 0),
               (0, 0, 0), (w * sx, 0, 0), (0, ay, 0), (w * sx, ay, 0)]
    return flat_data(corners, [(0, 1, 2), (2, 1, 3), (4, 5, 6), (6, 5, 7)], (0, 0, 0, 6.2))


def material(emissive, alpha):
    """NiMaterialProperty: ambient, diffuse and specular white, the emissive colour, shininess 10, the alpha."""
    return string('') + links(()) + u32(NONE) + f32(1, 1, 1) + f32(1, 1, 1) + f32(1, 1, 1) + f32(*emissive) + f32(10, alpha)


def selection_corners():
    """Four nodes "UL", "UR", "DL" and "DR", each over an L-shaped pair of quads, that the corner mark spreads;
    the quads share one material (opaque, dark green glow) that the mark recolours."""
    objects = [('NiNode', node('Scene Root', children=(1, 4, 7, 10)))]
    for i, (name, sx, sy) in enumerate((('UL', -1, 1), ('UR', 1, 1), ('DL', -1, -1), ('DR', 1, -1))):
        first = 1 + 3 * i
        objects += [('NiNode', node(name, children=(first + 1,))),
                    ('NiTriShape', shape('Corner' + name, first + 2, properties=(13,))),
                    ('NiTriShapeData', corner_data(sx, sy))]
    objects.append(('NiMaterialProperty', material((0, 0.5, 0), 1.0)))
    return scene(objects)


def ring_data(inner, outer, segments=32):
    """A flat ring of quads between the two radii."""
    corners, faces = [], []
    for k in range(segments):
        a = 2 * math.pi * k / segments
        corners += [(inner * math.cos(a), inner * math.sin(a), 0), (outer * math.cos(a), outer * math.sin(a), 0)]
    for k in range(segments):
        i0, o0, i1, o1 = 2 * k, 2 * k + 1, (2 * k + 2) % (2 * segments), (2 * k + 3) % (2 * segments)
        faces += [(i0, o0, i1), (i1, o0, o1)]
    return flat_data(corners, faces, (0, 0, 0, outer))


KEY_LINEAR = 1


def transform_controller(target, interpolator, start, stop):
    """NiTimeController (active, clamped, frequency 1, phase 0, keys start to stop), then the interpolator."""
    return u32(NONE) + u16(0x8 | (CYCLE_CLAMP << 1)) + f32(1.0, 0.0, start, stop) + u32(target) + u32(interpolator)


def transform_interpolator(data):
    """The pose (no translation, no rotation as w, x, y, z, scale 1), then the key data."""
    return f32(0, 0, 0) + f32(1, 0, 0, 0) + f32(1) + u32(data)


def scale_keys_data(keys):
    """NiTransformData: no rotation keys, no position keys, linear scale keys (time, value)."""
    out = u32(0) + u32(0) + u32(len(keys)) + u32(KEY_LINEAR)
    return out + b''.join(f32(t, v) for t, v in keys)


def ping_model():
    """A ring of 16 segments, radii 13 and 16, scaled from 0.25 to 1 over its first second."""
    return scene([('NiNode', node('Scene Root', children=(1,), controller=3)),
                  ('NiTriShape', shape('Ring', 2)), ('NiTriShapeData', ring_data(13.0, 16.0, 16)),
                  ('NiTransformController', transform_controller(0, 4, 0.0, 1.0)),
                  ('NiTransformInterpolator', transform_interpolator(5)),
                  ('NiTransformData', scale_keys_data([(0.0, 0.25), (1.0, 1.0)]))])


def confirmation_model():
    """A ring of radii 40 and 50 whose root shrinks linearly from scale 1 at 0 s to 0.2 at 0.5 s, the map
    animation's length."""
    return scene([('NiNode', node('Scene Root', children=(1,), controller=3)),
                  ('NiTriShape', shape('Ring', 2)), ('NiTriShapeData', ring_data(40, 50)),
                  ('NiTransformController', transform_controller(0, 4, 0.0, 0.5)),
                  ('NiTransformInterpolator', transform_interpolator(5)),
                  ('NiTransformData', scale_keys_data([(0.0, 1.0), (0.5, 0.2)]))])


def sphere_data(radius, segments=32, rings=16, inward=False):
    """NiTriShapeData of a sphere about the origin: normals and one texture set; an inward sphere faces its
    centre (a sky seen from inside)."""
    corners, normals, uvs = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for k in range(segments + 1):
            phi = 2 * math.pi * k / segments
            n = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            normals.append(n)
            corners.append(tuple(radius * c for c in n))
            uvs.append((k / segments, r / rings))
    faces = []
    for r in range(rings):
        for k in range(segments):
            a, b = r * (segments + 1) + k, (r + 1) * (segments + 1) + k
            faces += [(a, b, a + 1), (a + 1, b, b + 1)]
    if inward:
        faces = [(a, c, b) for a, b, c in faces]
        normals = [tuple(-c for c in n) for n in normals]
    out = u32(0) + u16(len(corners)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in corners)
    out += u16(1) + u8(1) + b''.join(f32(*v) for v in normals)   # one texture set, normals
    out += f32(0, 0, 0, radius)
    out += u8(0)
    out += b''.join(f32(*v) for v in uvs)
    out += u16(0x4000)
    indices = [i for face in faces for i in face]
    return out + u16(len(faces)) + u32(len(indices)) + u8(1) + u16(*indices) + u16(0)


def cone_data(height, radius, segments=12):
    corners = [(0, 0, height)] + [(radius * math.cos(2 * math.pi * k / segments),
                                   radius * math.sin(2 * math.pi * k / segments), 0) for k in range(segments)]
    faces = [(0, 1 + k, 1 + (k + 1) % segments) for k in range(segments)]
    return flat_data(corners, faces, (0, 0, height / 2, math.hypot(radius, height / 2)))


def earth_model():
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiNode', node('EarthGlobe', children=(2, 6))),
                  ('NiTriShape', shape('Globe', 3, properties=(4, 7))),
                  ('NiTriShapeData', sphere_data(5000.0)),
                  ('NiTexturingProperty', tiled_texturing(NONE, 5)),
                  ('NiSourceTexture', source_texture('data/textures/earth/globe.dds')),
                  ('NiNode', node('HS_ROOT')),
                  ('NiMaterialProperty', material((0.05, 0.05, 0.08), 1.0))])


def hotspot_model(emissive):
    return scene([('NiNode', node('Scene Root', children=(1,))),
                  ('NiTriShape', shape('Cone', 2, properties=(3,))),
                  ('NiTriShapeData', cone_data(300.0, 60.0)),
                  ('NiMaterialProperty', material(emissive, 1.0))])


EARTH_MODELS = {
    'Earth.nif': earth_model(),
    'Hotspot.nif': hotspot_model((1.0, 0.6, 0.1)),
    'Hotspot2.nif': hotspot_model((0.2, 0.6, 1.0)),
}

def sky_model(texture):
    """A sky: an inward sphere of radius 10000 lit by its own emissive white, its base map the sky's image."""
    return scene([('NiNode', node('Sky', children=(1,))),
                  ('NiTriShape', shape('SkyDome', 2, properties=(3, 5))),
                  ('NiTriShapeData', sphere_data(10000.0, inward=True)),
                  ('NiTexturingProperty', tiled_texturing(NONE, 4)),
                  ('NiSourceTexture', source_texture(texture)),
                  ('NiMaterialProperty', material((1.0, 1.0, 1.0), 1.0))])


# Under data/models: the grey "bw_clouds" set, coloured from the map's sky colours, and the galaxy sky.
SKY_MODELS = {
    'sky/bw_clouds/sky.nif': sky_model('data/textures/sky/bw_clouds.dds'),
    'galaxy/sky.nif': sky_model('data/textures/sky/galaxy.dds'),
}

UI_MODELS = {
    'selection_corners.nif': selection_corners(),
    'ping_general.nif': ping_model(),
    # The map animation of a command on the ground.
    'def_confirmation.nif': confirmation_model(),
}

# The embellishments' models: a rock and a ruin (boxes of 100 x 100 x 60), a
# steam vent (a small box) and the puff it emits, a root over the small box
# "Puff" that the vent scatters and blows apart.
EMBELISHMENT_MODELS = {
    'rock01.nif': scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriShape', shape('Rock', 2)),
                         ('NiTriShapeData', box_data())]),
    'ruin01.nif': scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriShape', shape('Ruin', 2)),
                         ('NiTriShapeData', box_data())]),
    'steamvent.nif': small_box('Vent'),
    'ventpuff.nif': small_box('Puff'),
}

def strips_data(corners, normals, uvs, strips, bound):
    """NiTriStripsData: positions, normals and one texture set; the strips' lengths and their index list."""
    out = u32(0) + u16(len(corners)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in corners)
    out += u16(1) + u8(1) + b''.join(f32(*v) for v in normals)
    out += f32(*bound)
    out += u8(0)
    out += b''.join(f32(*v) for v in uvs)
    out += u16(0x4000)
    triangles = sum(len(strip) - 2 for strip in strips)
    out += u16(triangles) + u16(len(strips)) + u16(*(len(strip) for strip in strips))
    return out + u8(1) + u16(*(i for strip in strips for i in strip))


def strips(name, data_link, shader=None):
    """NiTriStrips: the NiGeometry part of a shape."""
    return shape(name, data_link, shader)


def crossed_quads(width, z0, z1, count=2):
    """count upright quads of the width from z0 to z1, turned evenly about the vertical axis, each one strip
    (foot left, foot right, top left, top right)."""
    corners, normals, uvs, lists = [], [], [], []
    for q in range(count):
        a = math.pi * q / count
        dx, dy = math.cos(a) * width / 2, math.sin(a) * width / 2
        n = (-math.sin(a), math.cos(a), 0.0)
        base = len(corners)
        corners += [(-dx, -dy, z0), (dx, dy, z0), (-dx, -dy, z1), (dx, dy, z1)]
        normals += [n] * 4
        uvs += [(0, 1), (1, 1), (0, 0), (1, 0)]
        lists.append([base, base + 1, base + 2, base + 3])
    half = max(width / 2, (z1 - z0) / 2)
    return strips_data(corners, normals, uvs, lists, (0, 0, (z0 + z1) / 2, math.hypot(width / 2, half)))


def tube(radius, height, sides):
    """An open tube of the sides round the vertical axis as one strip: foot and top corners alternate."""
    corners, normals, uvs = [], [], []
    for k in range(sides + 1):
        a = 2 * math.pi * k / sides
        n = (math.cos(a), math.sin(a), 0.0)
        corners += [(radius * n[0], radius * n[1], 0), (radius * n[0], radius * n[1], height)]
        normals += [n, n]
        uvs += [(k / sides, 1), (k / sides, 0)]
    return strips_data(corners, normals, uvs, [list(range(len(corners)))],
                       (0, 0, height / 2, math.hypot(radius, height / 2)))


def flat_quad(side, z):
    """A horizontal square of the side at height z, facing up, as one strip."""
    h = side / 2
    corners = [(-h, -h, z), (h, -h, z), (-h, h, z), (h, h, z)]
    return strips_data(corners, [(0, 0, 1)] * 4, [(0, 1), (1, 1), (0, 0), (1, 0)], [[0, 1, 2, 3]],
                       (0, 0, z, h * math.sqrt(2)))


def lod_node(name, children, data_link):
    """NiLODNode: the switch flags (update only the active child), index 0 and the range data's link."""
    return node(name, children=children) + u16(1) + u32(0) + u32(data_link)


def range_lod(centre, ranges):
    return f32(*centre) + u32(len(ranges)) + b''.join(f32(near, far) for near, far in ranges)


# The palm's two levels: near 0 to 4000, far 4000 to 12000.
PALM_RANGES = ((0, 4000), (4000, 12000))


def palm_model():
    """A tree: "Trunk" over a level-of-detail node of a six-sided and a three-sided tube 300 high ("_Flora_Trunk"),
    "LEAVES" over one of four and of two crossed fronds from 260 to 380 ("_Flora_Leaves")."""
    return scene([('NiNode', node('Scene Root', children=(1, 7))),
                  ('NiNode', node('Trunk', children=(2,))),
                  ('NiLODNode', lod_node('TrunkLOD', (3, 5), 13)),
                  ('NiTriStrips', strips('Trunk0', 4, '_Flora_Trunk')), ('NiTriStripsData', tube(12, 300, 6)),
                  ('NiTriStrips', strips('Trunk1', 6, '_Flora_Trunk')), ('NiTriStripsData', tube(12, 300, 3)),
                  ('NiNode', node('LEAVES', children=(8,))),
                  ('NiLODNode', lod_node('LeavesLOD', (9, 11), 14)),
                  ('NiTriStrips', strips('Fronds0', 10, '_Flora_Leaves')),
                  ('NiTriStripsData', crossed_quads(220, 260, 380, 4)),
                  ('NiTriStrips', strips('Fronds1', 12, '_Flora_Leaves')),
                  ('NiTriStripsData', crossed_quads(220, 260, 380, 2)),
                  ('NiRangeLODData', range_lod((0, 0, 150), PALM_RANGES)),
                  ('NiRangeLODData', range_lod((0, 0, 320), PALM_RANGES))])


def one_strips_model(name, data, shader=None):
    return scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriStrips', strips(name, 2, shader)),
                  ('NiTriStripsData', data)])


# The flora of the Desert and Jungle flora sets, under data/terrain/flora in the folders of their tables
# (data/db/terrain/flora/<category>/common.tsv): every model is strips, which the flora batcher merges.
FLORA_MODELS = {
    'trees/common/palm.nif': palm_model(),
    'bushes/common/shrub.nif': one_strips_model('Twigs', crossed_quads(80, 0, 90), '_Flora_Bush'),
    'grass/common/tuft.nif': one_strips_model('Blades', crossed_quads(40, 0, 45, 3)),
    'groundfog/common/haze.nif': one_strips_model('Haze', flat_quad(600, 25)),
}


DECAL_MODELS = {
    'selection_ring.nif': decal_model('_Decal_Selection', 'data/textures/decals/selection_ring.dds'),
    'scorch.nif': decal_model('_Decal', 'data/textures/decals/scorch.dds'),
    'footprint.nif': decal_model('_Decal', 'data/textures/decals/footprint.dds'),
    'hit_mark.nif': decal_model('_Decal', 'data/textures/decals/hit_mark.dds'),
    'blood.nif': decal_model('_Decal', 'data/textures/decals/blood.dds'),
}


MODELS = {
    'crate.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Box', 2)),
                        ('NiTriShapeData', box_data()), ('NiNode', node('Lid', translate=(0, 0, 60)))]),
    'crate_broken.nif': scene([('NiNode', node('Scene Root', children=(1,))), ('NiTriShape', shape('Box', 2)),
                               ('NiTriShapeData', box_data())]),
    'walker.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Body', 2)),
                         ('NiTriShapeData', box_data()), ('NiNode', node('Facing', translate=(0, -50, 30)))]),
    'post.nif': scene([('NiNode', node('Scene Root', children=(1, 3, 4))), ('NiTriShape', shape('Box', 2)),
                       ('NiTriShapeData', box_data()), ('NiNode', node('SnapNode01', translate=(40, 0, 0))),
                       ('NiNode', node('Decal01', translate=(0, 0, 1)))]),
    'lamp.nif': scene([('NiNode', node('Scene Root', children=(1,))),
                       ('NiPointLight', point_light('Lamp', extra=(2,))),
                       ('NiFloatExtraData', float_extra('fMaxDist', -400.0))]),
    'tower.nif': scene([('NiNode', node('Scene Root', children=(1, 3, 4, 5))),
                        ('NiTriShape', shape('Body', 2, '_Bld_Tower')), ('NiTriShapeData', box_data()),
                        ('NiTriShape', shape('Trim', 2, '_Misc_Trim')), ('NiTriShape', shape('Bare', 2)),
                        ('NiNode', node('Top', translate=(0, 0, 60)))]),
    'banner.nif': scene([('NiNode', node('Scene Root', children=(1, 3, 4))),
                         ('NiTriShape', shape('Cloth', 2, '_Embel_Diffuse')),
                         ('NiTriShapeData', box_data(TALL_CORNERS, (0, 0, 100, 111.92))),
                         ('NiTriShape', shape('Pole', 2, '_Embel_Dark_AO')),
                         ('NiTriShape', shape('Emblem', 2, '_Bld_Banner'))]),
    'builder.nif': scene([('NiNode', node('Scene Root', children=(1,))),
                          ('NiNode', node('Root', children=(2, 4, 5, 6, 7, 8, 9, 10))),
                          ('NiTriShape', shape('Body', 3)), ('NiTriShapeData', box_data()),
                          ('NiNode', node('Hammer', translate=(30, 0, 40))),
                          ('NiNode', node('Tool', translate=(30, 0, 40))),
                          ('NiNode', node('Head', translate=(0, 0, 70))),
                          ('NiNode', node('Hand01', translate=(30, 0, 40))),
                          ('NiNode', node('Hand02', translate=(-30, 0, 40))),
                          ('NiNode', node('Hand03', translate=(0, -30, 40))),
                          ('NiNode', node('pt_Hand', translate=(30, -10, 40)))]),
    'torch.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Stick', 2)),
                        ('NiTriShapeData', box_data(SMALL_CORNERS, (0, 0, 5, 8.66))),
                        ('NiNode', node('Flame', translate=(0, 0, 10)))]),
    'spark.nif': spark_scene(3.0, CYCLE_CLAMP),
    'spark_long.nif': spark_scene(5.0, CYCLE_CLAMP),
    'spark_loop.nif': spark_scene(3.0, CYCLE_LOOP),
    'ping.nif': spark_scene(2.5, CYCLE_CLAMP, 'Ping'),
    'flame.nif': small_box('Flame'),
    'smoke.nif': small_box('Smoke'),
    'soldier.nif': scene([('NiNode', node('Scene Root', children=(1, 3))), ('NiTriShape', shape('Body', 2)),
                          ('NiTriShapeData', box_data()),
                          ('NiNode', node('Bip01 Pelvis', children=(4, 11, 13), translate=(0, 0, 90))),
                          ('NiNode', node('Bip01 Spine', children=(5, 7, 9), translate=(0, 0, 20))),
                          ('NiNode', node('Bip01 Neck', children=(6,), translate=(0, 0, 40))),
                          ('NiNode', node('Bip01 Head', translate=(0, 0, 15))),
                          ('NiNode', node('Bip01 L UpperArm', children=(8,), translate=(-20, 0, 35))),
                          ('NiNode', node('Bip01 L Forearm', translate=(0, 0, -30))),
                          ('NiNode', node('Bip01 R UpperArm', children=(10,), translate=(20, 0, 35))),
                          ('NiNode', node('Bip01 R Forearm', translate=(0, 0, -30))),
                          ('NiNode', node('Bip01 L Thigh', children=(12,), translate=(-10, 0, -5))),
                          ('NiNode', node('Bip01 L Calf', translate=(0, 0, -40))),
                          ('NiNode', node('Bip01 R Thigh', children=(14,), translate=(10, 0, -5))),
                          ('NiNode', node('Bip01 R Calf', translate=(0, 0, -40)))]),
    'debris.nif': small_box('Chunk'),
    'beam.nif': scene([('NiNode', node('Scene Root', children=(1, 5, 6))),
                       ('NiTriShape', shape('Beam', 2, properties=(3,))),
                       ('NiTriShapeData', box_data(SMALL_CORNERS, (0, 0, 5, 8.66))),
                       ('NiTexturingProperty', tiled_texturing(4)),
                       ('NiTextureTransformController', texture_transform_controller(3)),
                       ('NiNode', node('Start')), ('NiNode', node('End', translate=(0, 100, 0)))]),
    'light.nif': scene([('NiNode', node('Scene Root', children=(1, 2))), ('NiPointLight', point_light('Light')),
                        ('NiTriShape', shape('Box', 3)), ('NiTriShapeData', box_data(SMALL_CORNERS, (0, 0, 5, 8.66)))]),
    'spotlight.nif': scene([('NiNode', node('Scene Root', children=(1, 2))),
                            ('NiSpotLight', spot_light('Light', 0.5, 2.0)), ('NiTriShape', shape('Box', 3)),
                            ('NiTriShapeData', box_data(SMALL_CORNERS, (0, 0, 5, 8.66)))]),
}

if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] in ('--decals', '--ui', '--earth', '--embelishments', '--sky',
                                                   '--flora'):
        os.makedirs(sys.argv[2], exist_ok=True)
        sets = {'--decals': DECAL_MODELS, '--ui': UI_MODELS, '--earth': EARTH_MODELS,
                '--embelishments': EMBELISHMENT_MODELS, '--sky': SKY_MODELS, '--flora': FLORA_MODELS}
        for name, data in sets[sys.argv[1]].items():
            path = os.path.join(sys.argv[2], *name.split('/'))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
        sys.exit(0)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in MODELS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    for name in CLIPS:
        with open(os.path.join(folder, 'builder_' + name + '.kf'), 'wb') as f:
            f.write(clip_scene(name))
    with open(os.path.join(folder, 'builder.kfm'), 'w') as f:
        f.write(KFM)
