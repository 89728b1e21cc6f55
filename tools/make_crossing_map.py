#!/usr/bin/env python3
"""Writes the crossing test map, data/maps/test/crossing.map and its side
file crossing.bin: 64 x 64 cells of rolling hills from a fixed-seed height
function, a band steeper than 45 degrees across the north-west, a lake 150
deep in the east, on the Jungle set's floor with grass on the hills, rock on
the steep band and mud round the lake, and a wall of blocked cells down the middle with one gap
of four cells. The movers and their orders are in crossing.scenario beside
it (the two towers, whose outlines the scenario cuts, stand there too).

    make_crossing_map.py [OUT_DIR]     # default: data/maps/test
    make_crossing_map.py --check DIR   # exit 1 when DIR's files differ
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_writer  # noqa: E402

CELLS = 64
SEED = 1307
WALL_X = 24                 # the wall's cell column
GAP = range(30, 34)         # its open cells
LAKE = (48, 18, 7.0)        # centre cell x, y and radius in cells
WATER_LEVEL = 100.0
LAKE_DEPTH = 150.0
STEEP = (6, 30, 50, 53)     # x0, x1, y0, y1 of the band (vertices)
STEEP_RISE = 260.0          # per cell: steeper than 45 degrees (200)
CELL_BLOCKED = 0x10
# Terrain numbers of the Jungle set.
JUNGLE_FLOOR, GRASS, MUD, ROCK = 1, 2, 3, 4


def hills():
    rng = random.Random(SEED)
    waves = [(rng.uniform(0.12, 0.3), rng.uniform(0.12, 0.3), rng.uniform(0, 2 * math.pi), rng.uniform(15, 35))
             for _ in range(3)]

    def height(i, j):
        h = 60.0 + sum(a * math.sin(fx * i + fy * j + ph) for fx, fy, ph, a in waves)
        x0, x1, y0, y1 = STEEP
        if x0 <= i <= x1 and j >= y0:
            h += STEEP_RISE * (min(j, y1) - y0)
        cx, cy, r = LAKE
        d = math.hypot(i - cx, j - cy)
        if d <= r:
            h = WATER_LEVEL - LAKE_DEPTH
        elif d <= r + 2:
            # The shore rises from the lake bed to the hills over two cells.
            t = (d - r) / 2
            h = (WATER_LEVEL - LAKE_DEPTH) * (1 - t) + h * t
        # Whole units: exact in binary32 on every reader.
        return float(round(h))
    return height


def terrain(i, j, h):
    """Mud on the lake's bed and shore, rock on the steep band, grass on the
    hills' tops, the jungle floor elsewhere."""
    cx, cy, r = LAKE
    x0, x1, y0, _ = STEEP
    if math.hypot(i - cx, j - cy) <= r + 3:
        return MUD
    if x0 <= i <= x1 and j > y0:
        return ROCK
    return GRASS if h > 75.0 else JUNGLE_FLOOR


def crossing_map():
    m = map_writer.MapSpec(CELLS, CELLS, 16)
    w = CELLS + 1
    n = m.vertex_count()
    m.set_heights(hills())
    # A set the data holds, whose terrain numbers count from 1 (0 names no
    # texture, and a vertex without one makes no ground).
    m.terrain_set = "Jungle"
    m.terrains = [terrain(k % w, k // w, m.heights[k]) for k in range(n)]
    m.flags = [0] * n
    for y in range(CELLS):
        if y not in GAP:
            m.flags[y * w + WALL_X] = CELL_BLOCKED
    cx, cy, r = LAKE
    m.water = [0] * n
    inside = [k for k in range(n) if math.hypot(k % w - cx, k // w - cy) <= r + 1]
    for k in inside:
        m.water[k] = 1
    xs = [k % w for k in inside]
    ys = [k // w for k in inside]
    m.basins = [map_writer.Basin(),
                map_writer.Basin(level=WATER_LEVEL, area=len(inside), bounds=(min(xs), min(ys), max(xs), max(ys)),
                                 values={"shader_name": ("str", "Water")})]
    return m


def write(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    map_writer.write_map(crossing_map(), os.path.join(out_dir, "crossing.map"))


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            write(tmp)
            for name in ("crossing.map", "crossing.bin"):
                with open(os.path.join(tmp, name), "rb") as a, open(os.path.join(argv[2], name), "rb") as b:
                    if a.read() != b.read():
                        print("differs: " + name)
                        return 1
        return 0
    write(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                                                     "maps", "test"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
