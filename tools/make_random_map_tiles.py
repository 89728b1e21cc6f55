#!/usr/bin/env python3
"""Writes the random-map tiles of the default data through map_writer.py.

Each tile set (desert, jungle, snow) gets two tiles of 64 x 64 cells:
tile_a with gentle relief, tile_b with a plateau behind a cliff. Every tile
lies at one height (EDGE) over a band of BAND vertices along its edges, so
tiles at any quarter-turn meet without a step; the seam smoothing's taps
reach five vertices either side, inside the band. tile_a carries the
environment, both name their terrain set and the sky set: "clear", but the
jungle's grey "bw_clouds", coloured by the sky colours tile_a carries.

Each set also gets "_WaterSettings.map", the example water the mask stamps
learn from: the template basin 0 and a lake basin, the lake's bed painted
with the set's bed terrain and a beach and a grass ring around it.

    make_random_map_tiles.py OUT_DIR          # writes OUT_DIR/<set>/tile_*.map/.bin
    make_random_map_tiles.py --check OUT_DIR  # exit 1 when OUT_DIR differs
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_writer as w  # noqa: E402

CELLS = 64
N = CELLS + 1
EDGE = 100.0
BAND = 6
PLATEAU = 700.0
SETS = (("desert", "Desert"), ("jungle", "Jungle"), ("snow", "Snow"))
# The jungle's sky: grey clouds coloured from a damp green-grey low through
# white, under a hazy blue-green gradient.
JUNGLE_SKY = {
    "sky_colorize_low": ("color", "0.32,0.38,0.34"),
    "sky_colorize_mid": ("color", "0.62,0.68,0.64"),
    "sky_colorize_high": ("color", "0.94,0.96,0.94"),
    "sky_colorize_midpoint": ("FLOAT", "0.5"),
    "sky_color_horizon": ("color", "0.72,0.8,0.74"),
    "sky_color_middle": ("color", "0.5,0.64,0.7"),
    "sky_color_zenith": ("color", "0.3,0.45,0.6"),
    "sky_gradient": ("FLOAT", "0.4"),
    "sky_colorize_alpha_gradient": ("FLOAT", "0.35"),
}
# Terrain numbers of the sets (data/db/terrain/sets): 1 base, 2 second ground,
# 4 rock, 5 cliff rock.
BASE, SECOND, ROCK, CLIFF = 1, 2, 4, 5
# The water example of each set: (beach, bed) terrain numbers.
WATER_TERRAINS = {"desert": (2, 6), "jungle": (6, 3), "snow": (5, 2)}
LAKE_X, LAKE_Y, LAKE_R = 40, 24, 7.0


def edge_weight(i, j):
    """0 inside the edge band, rising smoothly to 1 over the next 8 vertices."""
    d = min(i, j, CELLS - i, CELLS - j) - BAND
    if d <= 0:
        return 0.0
    t = min(1.0, d / 8.0)
    return t * t * (3.0 - 2.0 * t)


def tile_a(index):
    m = w.MapSpec(CELLS, CELLS, 16)
    phase = 0.7 * index

    def height(i, j):
        relief = 120.0 * math.sin(i * 0.19 + phase) * math.cos(j * 0.13 - phase) + 60.0 * math.sin((i + j) * 0.07)
        return EDGE + edge_weight(i, j) * relief

    m.set_heights(height)
    m.terrains = [SECOND if math.sin(k * 0.031 + phase) > 0.6 else BASE for k in range(N * N)]
    m.orientation = [(k * 7) % 72 for k in range(N * N)]
    m.environment = {"brightness": ("FLOAT", "1.3"), "wind_power": ("FLOAT", "0.4")}
    return m


def tile_b(index):
    m = w.MapSpec(CELLS, CELLS, 16)
    cx, cy, r = 30 + 2 * index, 34 - index, 15.0

    def inside(i, j):
        return math.hypot(i - cx, j - cy) <= r

    def height(i, j):
        if inside(i, j):
            return EDGE + PLATEAU
        return EDGE + edge_weight(i, j) * 25.0 * math.sin(i * 0.3) * math.sin(j * 0.21)

    m.set_heights(height)
    flags, terrains = [], []
    for j in range(N):
        for i in range(N):
            rim = inside(i, j) and not all(inside(i + di, j + dj) for di in (-1, 0, 1) for dj in (-1, 0, 1))
            flags.append(0x100 if rim else 0)
            terrains.append(CLIFF if rim else (ROCK if inside(i, j) else BASE))
    m.flags = flags
    m.terrains = terrains
    m.orientation = [(k * 5) % 72 for k in range(N * N)]
    return m


def water_settings(beach, bed):
    """A lake of radius LAKE_R, 200 deep at its middle, with a beach ring of
    three vertices and a ring of the second ground beyond it."""
    m = w.MapSpec(CELLS, CELLS, 16)

    def dist(i, j):
        return math.hypot(i - LAKE_X, j - LAKE_Y)

    def height(i, j):
        d = dist(i, j)
        if d <= LAKE_R:
            return -40.0 - 160.0 * (1.0 - d / LAKE_R)
        return min(100.0, 5.0 + 12.0 * (d - LAKE_R))

    m.set_heights(height)
    terrains, flags = [], []
    for j in range(N):
        for i in range(N):
            d = dist(i, j)
            terrains.append(bed if d <= LAKE_R else beach if d <= LAKE_R + 3 else SECOND if d <= LAKE_R + 5 else BASE)
            flags.append(0x4 if d <= LAKE_R + 1 else 0)
    m.terrains = terrains
    m.flags = flags
    r = int(LAKE_R)
    m.basins = [w.Basin(), w.Basin(level=0.0, area=0, bounds=(LAKE_X - r, LAKE_Y - r, LAKE_X + r + 1, LAKE_Y + r + 1))]
    return m


def tiles():
    """path (relative to the templates folder) -> bytes."""
    out = {}
    for index, (folder, terrain_set) in enumerate(SETS):
        for name, make in (("tile_a", tile_a), ("tile_b", tile_b)):
            m = make(index)
            m.terrain_set = terrain_set
            m.sky_set = "bw_clouds" if folder == "jungle" else "clear"
            if folder == "jungle" and name == "tile_a":
                m.environment.update(JUNGLE_SKY)
            m.lighting = [255] * (N * N)
            path = folder + "/" + name + ".map"
            out[path] = w.map_text(m).encode("ascii")
            out[w.side_file_path(path)] = w.side_file_bytes(w.chunks_of(m))
        m = water_settings(*WATER_TERRAINS[folder])
        m.terrain_set = terrain_set
        path = folder + "/_WaterSettings.map"
        out[path] = w.map_text(m).encode("ascii")
        out[w.side_file_path(path)] = w.side_file_bytes(w.chunks_of(m))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("out")
    p.add_argument("--check", action="store_true")
    a = p.parse_args()
    w.write_or_check(tiles(), a.out, a.check, "random-map tiles")


if __name__ == "__main__":
    main()
