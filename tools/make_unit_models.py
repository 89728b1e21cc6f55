#!/usr/bin/env python3
"""Writes the models of the default forces (scene files, version 10.4.0.1):
"trooper.nif", "brute.nif" and "dummy.nif", each a root over a box body, a
"fire" node at the front (objects face -Y) with one child "fire_tip" where
shots leave, two "pt_impact" nodes where hits show and a "pt_top" node
above the head; the trooper and the brute also a "pt_dust" node at their
feet where their dust hangs. The brute's body is the larger box; the dummy
has the trooper's other nodes (it never fires). "turret.nif" has three muzzles "fire1" to "fire3"
across its front, each with a child "tip1" to "tip3", instead of "fire",
and three geometries: its base "Body", the "Head" under its yaw node and
the "Barrels" under its pitch node;
they hang under "gun_slot", which the yaw node "rot_z" and the pitch node
"rot_x" of the aim group "rot_grp" turn toward the target; "turret.kfm"
gives it the clip "turret_rot_x.kf" that moves its "sight" node with the
pitch (and "turret.nif.dt" its record).
"lever.nif" is the switch: a thin post with a "handle" node at its top and
a "pt_top" node above it. The commanders ("commander.nif", "highpriest.nif",
"master.nif") and the builders ("technician.nif", "worker.nif") have the
trooper's nodes over boxes of their own: the commanders taller, the
builders lower. The humans' "repair_drone.nif" is a small box, the
"constructor.nif" and "judge.nif" stand between builder and commander,
and their "radar_tower.nif" is a tall mast with the impact points and a top but
no muzzle; their "bomber.nif" is a flat craft and "tank.nif" a low hull, both
with the trooper's nodes. The mutants' "stoneghost.nif" and "guardian.nif" (with the
charge nodes "charge_01" to "charge_03" over its shoulders) and the small
"guardian_charge.nif" they carry, and the beast "battleyamu.nif". The creatures
"scavenger.nif" and "scavengerqueen.nif" and the drop's
box "artifact.nif" stand over boxes of their sizes too. The alien
units ("shifter.nif", "arbiter.nif", "harvester.nif", "dominator.nif") and
the alien objects ("alienegg.nif", "darkvortex.nif") are the same over boxes
of their sizes.
The trooper, the brute and the battle yamu also get their animation
descriptions "trooper.kfm", "brute.kfm" and "battleyamu.kfm" over the same
models, with the clips
"<unit>_<name>.kf" (controller sequences of the description's version
without interpolators): "idle", "run", "run_left", "run_right", "turn" and
"shoot" (the yamu also "HEAD_ATTACK" and "trample_front_left",
"trample_front_right", "trample_rear_left", "trample_rear_right", each
striking at its "action" key), and the descriptions "<unit>.nif.dt" of
the models they name,
with each clip's length, looping, root motion (start, velocity, cycle
length, distance, speed) and text keys: the runs step with "Foot01_down" and "Foot02_down", "shoot" fires
at its "action" key. A run covers the unit's own speed in one cycle. The
brute also gets "die", 2 s long, which shakes the ground at its two
"shake" keys. The gull "gull.nif" is a small box with the trooper's nodes; its description
"gull.kfm" names the clips "gull_<name>.kf" "fly1", "fly2", "glide", "land"
and "walk" (all looping, none moving by itself: the flock steers it), with
"gull.nif.dt" beside it.
Written from the file layout alone, not by the engine's own writer.

    tools/make_unit_models.py data/models/units
"""
import math
import os
import struct
import sys

import make_sequence_seeds as seq
from make_default_models import CORNERS, FACES, box_data, node, scene, shape
from seed_pack import f32, u16, u32, u8

# A box of 90 x 90 x 120 standing on the origin.
BIG_CORNERS = [(x, y, z) for z in (0, 120) for y in (-45, 45) for x in (-45, 45)]


def shaded_box_data(corners=CORNERS, bound=(0, 0, 30, 76.81)):
    """box_data with normals: each corner's points away from the bound's centre, so that a light shades the box."""
    out = u32(0) + u16(len(corners)) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*v) for v in corners)
    normals = []
    for v in corners:
        d = [v[i] - bound[i] for i in range(3)]
        length = math.sqrt(sum(c * c for c in d))
        normals.append(tuple(round(c / length, 6) for c in d))
    out += u16(0) + u8(1) + b''.join(f32(*n) for n in normals)   # no texture sets, normals
    out += f32(*bound) + u8(0) + u16(0x4000)
    indices = [i for face in FACES for i in face]
    out += u16(len(FACES)) + u32(len(indices)) + u8(1) + u16(*indices)
    return out + u16(0)


def unit(corners, bound, height, reach, extra=(), shaded=False):
    """extra: further (name, position) or (name, position, rotation rows) nodes under the root; shaded: the body
    has normals."""
    body = shaded_box_data if shaded else box_data
    children = (1, 3, 5, 6, 7) + tuple(range(8, 8 + len(extra)))
    return scene([('NiNode', node('Scene Root', children=children)),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', body(corners, bound) if corners else body()),
                  ('NiNode', node('fire', children=(4,), translate=(0, -reach, height * 0.6))),
                  ('NiNode', node('fire_tip', translate=(0, -10, 0))),
                  ('NiNode', node('pt_impact', translate=(0, -reach, height * 0.5))),
                  ('NiNode', node('pt_impact', translate=(0, reach, height * 0.7))),
                  ('NiNode', node('pt_top', translate=(0, 0, height)))] +
                 [('NiNode', node(e[0], translate=e[1], rotate=e[2] if len(e) > 2 else (1, 0, 0, 0, 1, 0, 0, 0, 1)))
                  for e in extra])


def turret():
    # The barrels turn: "rot_grp" anchors the aim group, "rot_z" turns it
    # (and the head) about its height, "rot_x" tilts the "gun_slot" that
    # holds the barrels and the muzzles. Each piece is a geometry of its
    # own, so that a destroyed turret breaks into three parts: a base of
    # 90 x 90 x 70 on the ground, a head of 80 x 80 x 45 about the yaw node
    # (90 up) and the barrels' block of 72 x 30 x 16 in front of it.
    base = standing_box(45, 70)
    head = ([(x, y, z) for z in (-20, 25) for y in (-40, 40) for x in (-40, 40)],
            (0, 0, 2.5, round(math.sqrt(40 * 40 * 2 + 22.5 ** 2), 2)))
    barrels = ([(x, y, z) for z in (-8, 8) for y in (-60, -30) for x in (-36, 36)],
               (0, -45, 0, round(math.sqrt(36 * 36 + 15 * 15 + 8 * 8), 2)))
    return scene([('NiNode', node('Scene Root', children=(1, 3, 13, 14, 15))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(*base)),
                  ('NiNode', node('rot_grp', children=(4,), translate=(0, 0, 90))),
                  ('NiNode', node('rot_z', children=(5, 16, 17))),
                  ('NiNode', node('rot_x', children=(6,))),
                  ('NiNode', node('gun_slot', children=(7, 9, 11, 19))),
                  ('NiNode', node('fire1', children=(8,), translate=(-20, -50, 0))),
                  ('NiNode', node('tip1', translate=(0, -10, 0))),
                  ('NiNode', node('fire2', children=(10,), translate=(0, -50, 0))),
                  ('NiNode', node('tip2', translate=(0, -10, 0))),
                  ('NiNode', node('fire3', children=(12,), translate=(20, -50, 0))),
                  ('NiNode', node('tip3', translate=(0, -10, 0))),
                  ('NiNode', node('pt_impact', translate=(0, -45, 60))),
                  ('NiNode', node('pt_impact', translate=(0, 45, 80))),
                  ('NiNode', node('pt_top', translate=(0, 0, 120))),
                  ('NiNode', animated(node('sight', translate=(0, 20, SIGHT_LOW)))),
                  ('NiTriShape', shape('Head', 18)),
                  ('NiTriShapeData', box_data(*head)),
                  ('NiTriShape', shape('Barrels', 20)),
                  ('NiTriShapeData', box_data(*barrels))])


# The turret's sight rides up its back from SIGHT_LOW to SIGHT_HIGH as the
# barrels rise from their lowest to their highest pitch: the clip "rot_x"
# (named like the pitch node, which shows its angle as the clip's frame)
# slides it up over its first second and down again over the next.
SIGHT_LOW, SIGHT_HIGH = 20, 50


def animated(record):
    """A node record of no extra data or controller whose flags ask for
    selective updates of its transforms, as animated nodes are exported."""
    at = 4 + struct.unpack('<I', record[:4])[0] + 8
    return record[:at] + struct.pack('<H', 0x16) + record[at + 2:]


def turret_pitch_clip():
    """The clip "rot_x" (0): one transform item (interpolator 1 over its
    keys 2) for the node "sight", named through the palette 3; looping over
    [0, 2]."""
    palette = b'sight\0NiTransformController\0'
    out = seq.string('rot_x') + seq.u32(1) + seq.u32(1)
    out += seq.u32(1) + seq.u32(seq.NONE) + seq.u32(3) + seq.u32(0) + seq.u32(seq.NONE) + seq.u32(6)
    out += seq.u32(seq.NONE) + seq.u32(seq.NONE)
    out += seq.f32(1.0) + seq.u32(seq.NONE) + seq.u32(0) + seq.f32(1.0, 0.0, 0.0, 2.0)
    out += seq.u32(seq.NONE) + seq.string('') + seq.u32(3)
    pose = seq.f32(0, 20, SIGHT_LOW) + seq.f32(-seq.FLT_MAX, -seq.FLT_MAX, -seq.FLT_MAX, -seq.FLT_MAX)
    pose += seq.f32(-seq.FLT_MAX) + seq.u32(2)
    keys = [(0.0, SIGHT_LOW), (1.0, SIGHT_HIGH), (2.0, SIGHT_LOW)]
    data = seq.u32(0) + seq.u32(len(keys)) + seq.u32(1)
    data += b''.join(seq.f32(t, 0, 20, z) for t, z in keys) + seq.u32(0)
    return seq.scene(V, [('NiControllerSequence', out), ('NiTransformInterpolator', pose),
                         ('NiTransformData', data),
                         ('NiStringPalette', seq.u32(len(palette)) + palette + seq.u32(len(palette)))])


def turret_files():
    kfm = ';Veldrane KFM File Version 1.1\nMODEL#turret.nif#Scene Root\n'
    kfm += 'ANIMATION#EVENTCODE 1#rot_x#turret_rot_x.kf#INDEX 0\nEND_KFM_FILE\n'
    dt = '\n'.join(['model {', '\tanimations {', '\t\trot_x {', '\t\t\tloop = 1', '\t\t\tduration = 2',
                    '\t\t}', '\t}', '}', ''])
    return {'turret.kfm': kfm.encode(), 'turret_rot_x.kf': turret_pitch_clip(), 'turret.nif.dt': dt.encode()}


# A post of 20 x 20 x 80 standing on the origin.
POST_CORNERS = [(x, y, z) for z in (0, 80) for y in (-10, 10) for x in (-10, 10)]


def lever():
    return scene([('NiNode', node('Scene Root', children=(1, 3, 4))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(POST_CORNERS, (0, 0, 40, 42.5))),
                  ('NiNode', node('handle', translate=(0, -10, 80))),
                  ('NiNode', node('pt_top', translate=(0, 0, 100)))])


def radar_tower():
    """A mast of 60 x 60 x 260 with two impact points and its top."""
    corners, bound = standing_box(30, 260)
    return scene([('NiNode', node('Scene Root', children=(1, 3, 4, 5))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(corners, bound)),
                  ('NiNode', node('pt_impact', translate=(0, -30, 120))),
                  ('NiNode', node('pt_impact', translate=(0, 30, 180))),
                  ('NiNode', node('pt_top', translate=(0, 0, 260)))])


def bomber():
    """A flat craft of 200 x 120 x 40 over the origin."""
    corners = [(x, y, z) for z in (0, 40) for y in (-60, 60) for x in (-100, 100)]
    radius = round(math.sqrt(100 * 100 + 60 * 60 + 20 * 20), 2)
    return unit(corners, (0, 0, 20, radius), 40, 60)


def tank():
    """A low hull of 160 x 120 x 60 standing on the origin."""
    corners = [(x, y, z) for z in (0, 60) for y in (-60, 60) for x in (-80, 80)]
    radius = round(math.sqrt(80 * 80 + 60 * 60 + 30 * 30), 2)
    return unit(corners, (0, 0, 30, radius), 60, 70)


def standing_box(half, height):
    """The corners and the bound of a box standing on the origin."""
    corners = [(x, y, z) for z in (0, height) for y in (-half, half) for x in (-half, half)]
    radius = round(math.sqrt(2 * half * half + (height / 2) ** 2), 2)
    return corners, (0, 0, height / 2, radius)


def standing(half, height, reach):
    corners, bound = standing_box(half, height)
    return unit(corners, bound, height, reach)


MODELS = {
    # The portrait camera before the trooper, to its left and above, looking
    # at the middle of its body (0, 0, 30) with +z up (the rows with the
    # camera's quarter turn about z): the whole box in view, three sides lit.
    'trooper.nif': unit(None, None, 60, 50, [('portrait_cam_pos', (-90, -150, 130),
                                              (-0.2553, 0.4467, 0.8575, -0.4256, 0.7444, -0.5145, -0.8682, -0.4963, 0)),
                                             ('pt_dust', (0, 0, 0))], shaded=True),
    'brute.nif': unit(BIG_CORNERS, (0, 0, 60, 75.0), 120, 45, [('pt_dust', (0, 0, 0))]),
    'dummy.nif': unit(None, None, 60, 50),
    'turret.nif': turret(),
    'lever.nif': lever(),
    'commander.nif': standing(35, 100, 40),
    'highpriest.nif': standing(30, 110, 35),
    'master.nif': standing(40, 90, 45),
    'technician.nif': standing(25, 50, 30),
    'worker.nif': standing(25, 45, 30),
    'stoneghost.nif': standing(30, 90, 35),
    'guardian.nif': unit(*standing_box(40, 110), 110, 45,
                         [('charge_%02d' % n, (-30 + 30 * (n - 1), 20, 120)) for n in (1, 2, 3)]),
    'guardian_charge.nif': standing(8, 16, 8),
    'battleyamu.nif': unit(*standing_box(90, 160), 160, 95),
    'shifter.nif': standing(20, 40, 25),
    'arbiter.nif': standing(30, 80, 35),
    'harvester.nif': standing(35, 60, 40),
    'dominator.nif': standing(45, 110, 50),
    'alienegg.nif': standing(20, 30, 20),
    'darkvortex.nif': standing(60, 20, 60),
    'repair_drone.nif': standing(15, 20, 20),
    'constructor.nif': standing(30, 70, 35),
    'judge.nif': standing(30, 95, 40),
    'radar_tower.nif': radar_tower(),
    'bomber.nif': bomber(),
    'tank.nif': tank(),
}

# The creatures of the missions, with the trooper's nodes: the scavenger
# (also the young of its nest), the queen and the drop's box.
MODELS.update({
    'scavenger.nif': standing(25, 40, 30),
    'scavengerqueen.nif': standing(45, 70, 50),
    'artifact.nif': standing(15, 30, 15),
    'gull.nif': standing(12, 10, 15),
})

# The battle yamu's attack clips: the head strike and the four tramples,
# each landing at its "action" key.
YAMU_ATTACKS = ('HEAD_ATTACK', 'trample_front_left', 'trample_front_right', 'trample_rear_left',
                'trample_rear_right')

# The animated units: (model, speed in units a second, cycle of a run).
ANIMATED = {'trooper': ('trooper.nif', 300, 0.8), 'brute': ('brute.nif', 180, 1.0),
            'battleyamu': ('battleyamu.nif', 200, 1.2)}
V = seq.version(10, 4, 0, 1)


# The trooper's portrait clips: each ends, so the portrait chooses again.
PORTRAITS = {'portrait_base': (3.0, False, (), False), 'portrait_select': (1.5, False, (), False)}


# The units' death clips: the brute falls over 2 s, shaking the ground twice.
DEATHS = {'brute': {'die': (2.0, False, ((0.5, 'shake'), (1.2, 'shake')), False)}}


def clips(cycle, attacks=(), portraits=False, unit=''):
    """name: (length, loops, text keys, moves)."""
    steps = ((cycle * 0.25, 'Foot01_down'), (cycle * 0.75, 'Foot02_down'))
    out = {'idle': (2.0, True, (), False), 'run': (cycle, True, steps, True),
           'run_left': (cycle, True, steps, True), 'run_right': (cycle, True, steps, True),
           'turn': (0.5, True, (), False), 'shoot': (0.6, False, ((0.2, 'action'),), False)}
    for name in attacks:
        out[name] = (1.2, False, ((0.8, 'action'),), False)
    if portraits:
        out.update(PORTRAITS)
    out.update(DEATHS.get(unit, {}))
    return out


def clip(name, length, loops, keys):
    """A controller sequence without interpolators: weight 1, frequency 1,
    phase 0, keys from 0 to the length, its text keys (object 1) when it has
    any, looping or clamped."""
    out = seq.string(name) + seq.u32(0) + seq.u32(1) + seq.f32(1.0) + seq.u32(1 if keys else seq.NONE)
    out += seq.u32(0 if loops else 2) + seq.f32(1.0, 0.0, 0.0, length)
    out += seq.u32(seq.NONE) + seq.string('') + seq.u32(seq.NONE)
    objects = [('NiControllerSequence', out)]
    if keys:
        objects.append(('NiTextKeyExtraData', seq.text_keys(V, list(keys))))
    return seq.scene(V, objects)


def number(x):
    return ('%.4f' % x).rstrip('0').rstrip('.')


def description(speed, cycle, attacks=(), portraits=False, unit=''):
    """The model description: every clip's record; the runs move forward
    (objects face -y), to the left and to the right."""
    directions = {'run': (0, -1), 'run_left': (1, 0), 'run_right': (-1, 0)}
    lines = ['model {', '\tanimations {']
    for name, (length, loops, keys, moves) in clips(cycle, attacks, portraits, unit).items():
        lines.append('\t\t%s {' % name)
        lines.append('\t\t\tloop = %d' % (1 if loops else 0))
        lines.append('\t\t\tduration = %s' % number(length))
        if moves:
            dx, dy = directions[name]
            distance = speed * cycle
            lines.append('\t\t\tmovement {')
            lines.append('\t\t\t\tstart = 0, 0, 0')
            lines.append('\t\t\t\tvelocity = %s, %s, 0' % (number(dx * distance), number(dy * distance)))
            lines.append('\t\t\t\ttime = %s' % number(cycle))
            lines.append('\t\t\t\tdistance = %s' % number(distance))
            lines.append('\t\t\t\tspeed = %s' % number(speed))
            lines.append('\t\t\t}')
        if keys:
            lines.append('\t\t\tkeyframes {')
            for i, (time, text) in enumerate(keys):
                lines.append('\t\t\t\t%d {' % i)
                lines.append('\t\t\t\t\tname = "%s"' % text)
                lines.append('\t\t\t\t\ttime = %s' % number(time))
                lines.append('\t\t\t\t}')
            lines.append('\t\t\t}')
        lines.append('\t\t}')
    lines += ['\t}', '}', '']
    return '\n'.join(lines)


def animated_files():
    files = {}
    for unit, (model, speed, cycle) in ANIMATED.items():
        attacks = YAMU_ATTACKS if unit == 'battleyamu' else ()
        kfm = ';Veldrane KFM File Version 1.1\nMODEL#%s#Scene Root\n' % model
        for i, (name, (length, loops, keys, _)) in enumerate(clips(cycle, attacks, unit == 'trooper', unit).items()):
            files['%s_%s.kf' % (unit, name)] = clip(name, length, loops, keys)
            kfm += 'ANIMATION#EVENTCODE %d#%s#%s_%s.kf#INDEX 0\n' % (i + 1, name, unit, name)
        files[unit + '.kfm'] = (kfm + 'END_KFM_FILE\n').encode()
        files[model + '.dt'] = description(speed, cycle, attacks, unit == 'trooper', unit).encode()
    return files


# The gull's clips: name, length; every one loops.
GULL_CLIPS = (('fly1', 0.6), ('fly2', 0.8), ('glide', 1.5), ('land', 0.7), ('walk', 1.0))


def gull_files():
    files = {}
    kfm = ';Veldrane KFM File Version 1.1\nMODEL#gull.nif#Scene Root\n'
    lines = ['model {', '\tanimations {']
    for i, (name, length) in enumerate(GULL_CLIPS):
        files['gull_%s.kf' % name] = clip(name, length, True, ())
        kfm += 'ANIMATION#EVENTCODE %d#%s#gull_%s.kf#INDEX 0\n' % (i + 1, name, name)
        lines += ['\t\t%s {' % name, '\t\t\tloop = 1', '\t\t\tduration = %s' % number(length), '\t\t}']
    lines += ['\t}', '}', '']
    files['gull.kfm'] = (kfm + 'END_KFM_FILE\n').encode()
    files['gull.nif.dt'] = '\n'.join(lines).encode()
    return files


if __name__ == '__main__':
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in MODELS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    for name, data in list(animated_files().items()) + list(turret_files().items()) + list(gull_files().items()):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
