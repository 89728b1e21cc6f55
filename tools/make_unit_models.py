#!/usr/bin/env python3
"""Writes the models of the default forces (scene files, version 10.4.0.1):
"trooper.nif", "brute.nif" and "dummy.nif", each a root over a box body, a
"fire" node at the front (objects face -Y) with one child "fire_tip" where
shots leave, two "pt_impact" nodes where hits show and a "pt_top" node
above the head. The brute's body is the larger box; the dummy has the same
nodes (it never fires). "turret.nif" has three muzzles "fire1" to "fire3"
across its front, each with a child "tip1" to "tip3", instead of "fire".
"lever.nif" is the switch: a thin post with a "handle" node at its top and
a "pt_top" node above it.
Written from the file layout alone, not by the engine's own writer.

    tools/make_unit_models.py data/models/units
"""
import os
import sys

from make_default_models import box_data, node, scene, shape

# A box of 90 x 90 x 120 standing on the origin.
BIG_CORNERS = [(x, y, z) for z in (0, 120) for y in (-45, 45) for x in (-45, 45)]


def unit(corners, bound, height, reach):
    return scene([('NiNode', node('Scene Root', children=(1, 3, 5, 6, 7))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(corners, bound) if corners else box_data()),
                  ('NiNode', node('fire', children=(4,), translate=(0, -reach, height * 0.6))),
                  ('NiNode', node('fire_tip', translate=(0, -10, 0))),
                  ('NiNode', node('pt_impact', translate=(0, -reach, height * 0.5))),
                  ('NiNode', node('pt_impact', translate=(0, reach, height * 0.7))),
                  ('NiNode', node('pt_top', translate=(0, 0, height)))])


def turret():
    return scene([('NiNode', node('Scene Root', children=(1, 3, 5, 7, 9, 10, 11))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(BIG_CORNERS, (0, 0, 60, 75.0))),
                  ('NiNode', node('fire1', children=(4,), translate=(-30, -50, 90))),
                  ('NiNode', node('tip1', translate=(0, -10, 0))),
                  ('NiNode', node('fire2', children=(6,), translate=(0, -50, 90))),
                  ('NiNode', node('tip2', translate=(0, -10, 0))),
                  ('NiNode', node('fire3', children=(8,), translate=(30, -50, 90))),
                  ('NiNode', node('tip3', translate=(0, -10, 0))),
                  ('NiNode', node('pt_impact', translate=(0, -45, 60))),
                  ('NiNode', node('pt_impact', translate=(0, 45, 80))),
                  ('NiNode', node('pt_top', translate=(0, 0, 120)))])


# A post of 20 x 20 x 80 standing on the origin.
POST_CORNERS = [(x, y, z) for z in (0, 80) for y in (-10, 10) for x in (-10, 10)]


def lever():
    return scene([('NiNode', node('Scene Root', children=(1, 3, 4))),
                  ('NiTriShape', shape('Body', 2)),
                  ('NiTriShapeData', box_data(POST_CORNERS, (0, 0, 40, 42.5))),
                  ('NiNode', node('handle', translate=(0, -10, 80))),
                  ('NiNode', node('pt_top', translate=(0, 0, 100)))])


MODELS = {
    'trooper.nif': unit(None, None, 60, 50),
    'brute.nif': unit(BIG_CORNERS, (0, 0, 60, 75.0), 120, 45),
    'dummy.nif': unit(None, None, 60, 50),
    'turret.nif': turret(),
    'lever.nif': lever(),
}

if __name__ == '__main__':
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in MODELS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
