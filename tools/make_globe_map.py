#!/usr/bin/env python3
"""Writes the campaign globe's map, data/maps/globe/earth.map and its side
file earth.bin: 32 x 32 cells of low hills from a fixed-seed height function,
sand with dry grass on the hills (the ground the region views look at), the "Earth" object at the origin (the
globe's centre, where the globe's views look), and the first-person camera
points 0 to 3: 0 over the middle, 1 to 3 over the humans', mutants' and
aliens' regions, each 1,500 south of and 1,500 above its spot, looking north
and 45 degrees down. The ground is fully lit (objects take the light of
their spot) and the fog, the colour behind the globe, is the dark blue of
space.

    make_globe_map.py [OUT_DIR]     # default: data/maps/globe
    make_globe_map.py --check DIR   # exit 1 when DIR's files differ
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_writer  # noqa: E402

CELLS = 32
SEED = 4410
# Ground points the camera points look at: the middle, then the regions.
SPOTS = [(3200.0, 3200.0), (1600.0, 1600.0), (4800.0, 1600.0), (3200.0, 4800.0)]
BACK = 1500.0
HEIGHT = 1500.0
# Terrain numbers of the Desert set.
SAND, DRY_GRASS = 1, 3


def hills():
    rng = random.Random(SEED)
    waves = [(rng.uniform(0.15, 0.4), rng.uniform(0.15, 0.4), rng.uniform(0, 2 * math.pi), rng.uniform(10, 30))
             for _ in range(3)]

    def height(i, j):
        # Whole units: exact in binary32 on every reader.
        return float(round(40.0 + sum(a * math.sin(fx * i + fy * j + ph) for fx, fy, ph, a in waves)))
    return height


def looking_north_down():
    """Rows of the orientation whose columns are the view direction
    (0, c, -c), up (0, c, c) and right (1, 0, 0), c = sqrt(1/2)."""
    c = math.sqrt(0.5)
    return [(0.0, 0.0, 1.0), (c, c, 0.0), (-c, c, 0.0)]


def globe_map():
    m = map_writer.MapSpec(CELLS, CELLS, 16)
    # The ground's textures: a set the data holds, whose terrain numbers
    # count from 1 (0 names no texture, and a vertex without one makes no
    # ground): sand, with dry grass on the hills.
    m.terrain_set = "Desert"
    m.set_heights(hills())
    m.terrains = [DRY_GRASS if h > 45.0 else SAND for h in m.heights]
    # Full terrain lighting, which objects take at their spot, and the dark
    # blue of space behind the globe.
    m.lighting = [255] * m.vertex_count()
    m.environment["color_fog"] = ("color", "0.02,0.03,0.08")
    m.objects.append(map_writer.MapObj("CAsyncGameObject", (0.0, 0.0, 0.0), ident="Earth"))
    rows = looking_north_down()
    for index, (x, y) in enumerate(SPOTS):
        m.camera_points.append(map_writer.CameraPoint(index, (x, y - BACK, HEIGHT), rows))
    return m


def write(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    map_writer.write_map(globe_map(), os.path.join(out_dir, "earth.map"))


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp)
            for name in ("earth.map", "earth.bin"):
                with open(os.path.join(tmp, name), "rb") as a, open(os.path.join(argv[2], name), "rb") as b:
                    if a.read() != b.read():
                        print("differs: " + name)
                        return 1
        return 0
    write(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                                                     "maps", "globe"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
