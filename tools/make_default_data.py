#!/usr/bin/env python3
"""Writes the binary files of the default data set that no hand can write.

data/textures/cursors/DefCursor.bmp: the software cursor, a 32 x 32 arrow
with alpha (white with a black outline, tip at the top-left pixel) as an
uncompressed 32-bit bitmap, rows bottom-up.
data/textures/ui/CamProj.tga: the minimap's camera marker, a 32 x 32 white
trapezium (28 pixels wide at the top, 8 at the bottom, rows 4 to 27) on a
clear ground, an uncompressed 32-bit Targa stored top-down.
data/textures/ui/minimap_range.dds: the radar-range circle, a 128 x 128
translucent disc (alpha 48 inside, a ring of alpha 192 in its outer three
pixels) of light green, an uncompressed 32-bit DDS without mipmaps.
data/textures/decals/selection_ring.dds: a 64 x 64 opaque green ring (pixel
centres 26 to 31 pixels from the middle) on a clear ground.
data/textures/decals/scorch.dds: a 64 x 64 disc of dark soot whose alpha
falls from 224 in the middle to 0 at 32 pixels out.
data/textures/decals/empty.dds: a 4 x 4 clear texture for hidden decals.
data/textures/decals/footprint.dds: a 64 x 64 oval of soot (half axes 14 and
28 pixels) whose alpha falls from 200 in the middle to 0 at its edge.
data/textures/decals/hit_mark.dds: a 64 x 64 opaque white ring (pixel centres
24 to 28 pixels from the middle) on a clear ground.
data/textures/decals/blood.dds: a 64 x 64 disc of dark red whose alpha falls
from 200 in the middle to 0 at 24 pixels out, the blood under organic dead.
data/textures/ui/health_bar.dds: a 16 x 4 opaque white bar that the bars'
colours tint.
data/textures/ui/actions.dds: the action icons, 8 columns by 4 rows of 38 x 38
cells (304 x 152); an action's "icon = column, row" picks its cell. The cell
at column c has the colour ICON_COLUMNS[c] scaled by ICON_ROW_SHADES[r] for
its row r (each channel times the shade, truncated), framed by a 2-pixel
black border.
data/textures/ui/item_icons.tga: the item icon atlas, 4 columns by 3 rows
of 32 x 32 cells (a row per race: aliens, humans, mutants), each cell the
colour ITEM_RACE_COLORS[r] scaled by ITEM_COLUMN_SHADES[c] around a white
diamond, framed by a 1-pixel black border.
data/textures/ui/item_frame_drag.tga: the drag cursor's frame, 32 x 32, a
2-pixel gold border (alpha 255) with a clear inside.
data/textures/ui/drag_arrow.tga: the drag cursor's arrow, the software
cursor's arrow scaled to half (tip at the top-left pixel) on a clear ground.
data/textures/loading/general/01.bmp, 02.bmp: the loading pictures, 64 x 48
colour gradients (blue to green, red to yellow), 32-bit bitmaps.
data/textures/effects/tracer.dds, muzzle_rifle.dds, beam.dds, glow.dds: the
shot effects' streak (16 x 64), four flash frames in a row (128 x 32), beam
(16 x 64) and glow (32 x 32).
data/textures/earth/globe.dds: the campaign globe's map, 128 x 64 in
longitude and latitude: continents where two octaves of seeded value noise
(wrapping round in longitude) rise above 0.55, green to brown with height,
the oceans blue, ice white within 5 rows of either pole.
data/textures/weather/snow.dds: a snowflake, a 16 x 16 soft white disc.
data/textures/trails/smoke_trail1.dds: the trails' default texture, 64 x 16
grey smoke whose alpha falls off across the ribbon.
data/textures/weather/snow_wind_3.tga, snow_wind_4.tga, snow_wind_3l.tga,
snow_wind_4l.tga, snow_wind_6.tga, rain_wind_1.tga, rain_wind_2.tga: the
wind planes, 64 x 64 tileable streaks of seeded noise (white for snow, grey
blue for rain, fainter for the "l" light ones); data/textures/galaxy/
galaxy_wind.tga: the galaxy's clouds, 64 x 64 tileable seeded value noise in
blue.
data/textures/buildings/controltower_bld.dds: the construction texture of a
building raised on its own model (the mission's command post): 64 x 64
light scaffold bars every 16 pixels (4 wide) over a dark blue-grey ground.
All DDS files are uncompressed 32-bit without mipmaps.

  make_default_data.py                 writes the files under the checkout's data/
  make_default_data.py --stdout        writes the cursor's bytes to standard output
  make_default_data.py --stdout PATH   writes the bytes of that file (relative to data/)
"""
import math
import os
import struct
import sys

SIZE = 32
OUTLINE = (0, 0, 0, 255)
FILL = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def arrow_shape():
    """The set of (x, y) covered by the arrow, y downwards from the tip."""
    covered = set()
    # The head: a triangle whose right edge leans at 11 in 16.
    for y in range(17):
        for x in range(y * 11 // 16 + 1):
            covered.add((x, y))
    # The tail: a bar leaning to the right below the head's middle.
    for y in range(12, 23):
        left = 4 + (y - 12) // 2
        for x in range(left, left + 4):
            covered.add((x, y))
    return covered


def cursor_pixels():
    covered = arrow_shape()
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if (x, y) not in covered:
                row.append(CLEAR)
                continue
            inner = all((x + dx, y + dy) in covered for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append(FILL if inner else OUTLINE)
        rows.append(row)
    return rows


def bmp_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


MARKER_SIZE = 32
WHITE = (255, 255, 255, 255)


def marker_pixels():
    """The trapezium: full width 28 at row 4 narrowing to 8 at row 27, centred."""
    rows = []
    top, bottom = 4, 27
    for y in range(MARKER_SIZE):
        row = []
        if top <= y <= bottom:
            # Half widths 14 at the top to 4 at the bottom, in whole pixels.
            half = 14 - (y - top) * 10 // (bottom - top)
            left, right = MARKER_SIZE // 2 - half, MARKER_SIZE // 2 + half
        else:
            left = right = 0
        for x in range(MARKER_SIZE):
            row.append(WHITE if left <= x < right else CLEAR)
        rows.append(row)
    return rows


def tga_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    # Type 2 (true colour), 32 bits, 8 alpha bits, stored top-down (bit 5).
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    pixels = bytearray()
    for row in rows:
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    return header + bytes(pixels)


RANGE_SIZE = 128
RANGE_COLOR = (160, 255, 160)


def range_pixels():
    rows = []
    centre = RANGE_SIZE / 2.0
    for y in range(RANGE_SIZE):
        row = []
        for x in range(RANGE_SIZE):
            dx, dy = x + 0.5 - centre, y + 0.5 - centre
            distance = (dx * dx + dy * dy) ** 0.5
            if distance > centre:
                alpha = 0
            elif distance > centre - 3.0:
                alpha = 192
            else:
                alpha = 48
            row.append(RANGE_COLOR + (alpha,) if alpha else CLEAR)
        rows.append(row)
    return rows


DECAL_SIZE = 64
RING_COLOR = (0, 255, 0, 255)
SOOT = (24, 20, 16)
BLOOD = (96, 8, 8)


def centre_distance(x, y, size):
    c = size / 2.0
    dx, dy = x + 0.5 - c, y + 0.5 - c
    return (dx * dx + dy * dy) ** 0.5


def ring_pixels():
    return [[RING_COLOR if 26.0 <= centre_distance(x, y, DECAL_SIZE) <= 31.0 else CLEAR
             for x in range(DECAL_SIZE)] for y in range(DECAL_SIZE)]


def scorch_pixels():
    rows = []
    for y in range(DECAL_SIZE):
        row = []
        for x in range(DECAL_SIZE):
            alpha = int(224 * max(0.0, 1.0 - centre_distance(x, y, DECAL_SIZE) / 32.0))
            row.append(SOOT + (alpha,) if alpha else CLEAR)
        rows.append(row)
    return rows


def blood_pixels():
    rows = []
    for y in range(DECAL_SIZE):
        row = []
        for x in range(DECAL_SIZE):
            alpha = int(200 * max(0.0, 1.0 - centre_distance(x, y, DECAL_SIZE) / 24.0))
            row.append(BLOOD + (alpha,) if alpha else CLEAR)
        rows.append(row)
    return rows


def footprint_pixels():
    """A dark oval print, taller than wide, its alpha falling off to the edge."""
    rows = []
    for y in range(DECAL_SIZE):
        row = []
        for x in range(DECAL_SIZE):
            dx = (x + 0.5 - DECAL_SIZE / 2.0) / 14.0
            dy = (y + 0.5 - DECAL_SIZE / 2.0) / 28.0
            reach = (dx * dx + dy * dy) ** 0.5
            alpha = int(200 * max(0.0, 1.0 - reach))
            row.append(SOOT + (alpha,) if alpha else CLEAR)
        rows.append(row)
    return rows


def hit_mark_pixels():
    """A white ring 4 pixels wide (from 24 to 28 out of the middle) on clear."""
    return [[WHITE if 24.0 <= centre_distance(x, y, DECAL_SIZE) <= 28.0 else CLEAR
             for x in range(DECAL_SIZE)] for y in range(DECAL_SIZE)]


def dds_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    # Caps, height, width, pitch and pixel format; one level.
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x100F, height, width, width * 4, 0, 1)
    header += bytes(44)
    # The pixel format: RGB with alpha, 32 bits, masks of A8R8G8B8.
    header += struct.pack("<IIIIIIII", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    # Caps: a texture; no cube or volume; reserved.
    header += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    pixels = bytearray()
    for row in rows:
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    return header + bytes(pixels)


ICON_CELL = 38
ICON_COLUMNS = [(128, 128, 128), (220, 60, 60), (60, 200, 60), (60, 100, 230),
                (230, 210, 50), (200, 70, 200), (60, 210, 210), (240, 140, 40)]
ICON_ROW_SHADES = [1.0, 0.8, 0.6, 0.4]


def action_icon_pixels():
    rows = []
    for y in range(ICON_CELL * len(ICON_ROW_SHADES)):
        row = []
        shade = ICON_ROW_SHADES[y // ICON_CELL]
        for x in range(ICON_CELL * len(ICON_COLUMNS)):
            cx, cy = x % ICON_CELL, y % ICON_CELL
            if min(cx, cy) < 2 or max(cx, cy) >= ICON_CELL - 2:
                row.append((0, 0, 0, 255))
            else:
                r, g, b = ICON_COLUMNS[x // ICON_CELL]
                row.append((int(r * shade), int(g * shade), int(b * shade), 255))
        rows.append(row)
    return rows


ITEM_CELL = 32
ITEM_RACE_COLORS = [(150, 60, 200), (60, 120, 220), (200, 120, 40)]
ITEM_COLUMN_SHADES = [1.0, 0.85, 0.7, 0.55]
GOLD = (230, 190, 60, 255)


def item_icon_pixels():
    rows = []
    for y in range(ITEM_CELL * len(ITEM_RACE_COLORS)):
        row = []
        for x in range(ITEM_CELL * len(ITEM_COLUMN_SHADES)):
            cx, cy = x % ITEM_CELL, y % ITEM_CELL
            if min(cx, cy) < 1 or max(cx, cy) >= ITEM_CELL - 1:
                row.append((0, 0, 0, 255))
            elif abs(cx - ITEM_CELL // 2) + abs(cy - ITEM_CELL // 2) <= 8:
                row.append(WHITE)
            else:
                r, g, b = ITEM_RACE_COLORS[y // ITEM_CELL]
                shade = ITEM_COLUMN_SHADES[x // ITEM_CELL]
                row.append((int(r * shade), int(g * shade), int(b * shade), 255))
        rows.append(row)
    return rows


def drag_frame_pixels():
    return [[GOLD if min(x, y) < 2 or max(x, y) >= SIZE - 2 else CLEAR for x in range(SIZE)] for y in range(SIZE)]


def drag_arrow_pixels():
    full = cursor_pixels()
    return [[full[2 * y][2 * x] if x < SIZE // 2 and y < SIZE // 2 else CLEAR for x in range(SIZE)] for y in range(SIZE)]


def loading_pixels(first, second):
    width, height = 64, 48
    rows = []
    for y in range(height):
        t = y / (height - 1)
        color = tuple(int(a + (b - a) * t) for a, b in zip(first, second))
        rows.append([color + (255,)] * width)
    return rows


def globe_pixels(width=128, height=64, seed=144):
    import random
    rng = random.Random(seed)

    def lattice(cells_x, cells_y):
        return [[rng.random() for _ in range(cells_x)] for _ in range(cells_y + 1)]

    def sample(grid, cells_x, cells_y, x, y):
        fx, fy = x * cells_x / width, y * cells_y / height
        x0, y0 = int(fx), int(fy)
        tx, ty = fx - x0, fy - y0
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        x1, y1 = (x0 + 1) % cells_x, min(y0 + 1, cells_y)
        top = grid[y0][x0 % cells_x] * (1 - tx) + grid[y0][x1] * tx
        bottom = grid[y1][x0 % cells_x] * (1 - tx) + grid[y1][x1] * tx
        return top * (1 - ty) + bottom * ty

    coarse, fine = lattice(8, 4), lattice(24, 12)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            n = 0.7 * sample(coarse, 8, 4, x, y) + 0.3 * sample(fine, 24, 12, x, y)
            if y < 5 or y >= height - 5:
                row.append((235, 240, 245, 255))
            elif n > 0.55:
                t = min(1.0, (n - 0.55) / 0.3)
                row.append((int(60 + 90 * t), int(140 - 40 * t), int(50 + 10 * t), 255))
            else:
                row.append((20, int(50 + 60 * n), int(120 + 100 * n), 255))
        rows.append(row)
    return rows


FILES = {
    "textures/cursors/DefCursor.bmp": lambda: bmp_bytes(cursor_pixels()),
    "textures/ui/CamProj.tga": lambda: tga_bytes(marker_pixels()),
    "textures/ui/minimap_range.dds": lambda: dds_bytes(range_pixels()),
    "textures/decals/selection_ring.dds": lambda: dds_bytes(ring_pixels()),
    "textures/decals/scorch.dds": lambda: dds_bytes(scorch_pixels()),
    "textures/decals/blood.dds": lambda: dds_bytes(blood_pixels()),
    "textures/decals/empty.dds": lambda: dds_bytes([[CLEAR] * 4 for _ in range(4)]),
    "textures/decals/footprint.dds": lambda: dds_bytes(footprint_pixels()),
    "textures/decals/hit_mark.dds": lambda: dds_bytes(hit_mark_pixels()),
    "textures/ui/health_bar.dds": lambda: dds_bytes([[WHITE] * 16 for _ in range(4)]),
    "textures/ui/actions.dds": lambda: dds_bytes(action_icon_pixels()),
    "textures/ui/item_icons.tga": lambda: tga_bytes(item_icon_pixels()),
    "textures/ui/item_frame_drag.tga": lambda: tga_bytes(drag_frame_pixels()),
    "textures/ui/drag_arrow.tga": lambda: tga_bytes(drag_arrow_pixels()),
    "textures/loading/general/01.bmp": lambda: bmp_bytes(loading_pixels((40, 60, 200), (40, 200, 80))),
    "textures/loading/general/02.bmp": lambda: bmp_bytes(loading_pixels((200, 40, 40), (230, 220, 60))),
    "textures/earth/globe.dds": lambda: dds_bytes(globe_pixels()),
}


# The batched shot effects' textures: a tracer streak fading to its tail, a
# row of four muzzle-flash frames (stars of 4 to 7 points), a beam whose
# alpha falls off across its width, and a round glow.
SHOT_FIRE = (255, 220, 150)


def tracer_pixels():
    return [[SHOT_FIRE + (int(255 * (y + 1) / 64 * (1.0 - abs(x - 7.5) / 8.0)),) for x in range(16)]
            for y in range(64)]


def muzzle_pixels():
    rows = []
    for y in range(32):
        row = []
        for x in range(128):
            frame, u = divmod(x, 32)
            dx, dy = u + 0.5 - 16.0, y + 0.5 - 16.0
            r = (dx * dx + dy * dy) ** 0.5 / 16.0
            points = 4 + frame
            spike = abs(math.cos(points * math.atan2(dy, dx) / 2.0))
            alpha = max(0.0, 1.0 - r / (0.35 + 0.65 * spike ** 4))
            row.append(SHOT_FIRE + (int(255 * alpha),))
        rows.append(row)
    return rows


def beam_pixels():
    return [[(200, 230, 255, int(255 * max(0.0, 1.0 - abs(x - 7.5) / 8.0) ** 2)) for x in range(16)]
            for _ in range(64)]


def glow_pixels():
    return [[SHOT_FIRE + (int(255 * max(0.0, 1.0 - centre_distance(x, y, 32) / 16.0) ** 2),) for x in range(32)]
            for y in range(32)]


FILES.update({
    "textures/effects/tracer.dds": lambda: dds_bytes(tracer_pixels()),
    "textures/effects/muzzle_rifle.dds": lambda: dds_bytes(muzzle_pixels()),
    "textures/effects/beam.dds": lambda: dds_bytes(beam_pixels()),
    "textures/effects/glow.dds": lambda: dds_bytes(glow_pixels()),
})

# The weather's textures: a soft flake, and tileable streaks and clouds of
# seeded noise (the streaks run along the texture's v, the wind's direction
# on screen).
def snowflake_pixels():
    return [[(255, 255, 255, int(255 * max(0.0, 1.0 - centre_distance(x, y, 16) / 8.0) ** 1.5)) for x in range(16)]
            for y in range(16)]


def weather_streak_pixels(seed, color, strength, density, size=64):
    import random
    rng = random.Random(seed)
    alpha = [[0.0] * size for _ in range(size)]
    for _ in range(int(size * density)):
        x, y, length = rng.randrange(size), rng.randrange(size), rng.randrange(size // 8, size // 2)
        for k in range(length):
            fade = 1.0 - abs(k - length / 2.0) / (length / 2.0)
            row = alpha[(y + k) % size]
            row[x] = min(1.0, row[x] + fade)
    return [[color + (int(255 * strength * a),) for a in row] for row in alpha]


def weather_cloud_pixels(seed, size=64, cells=8):
    import random
    rng = random.Random(seed)
    grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            fx, fy = x * cells / size, y * cells / size
            x0, y0 = int(fx), int(fy)
            tx, ty = fx - x0, fy - y0
            tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
            x1, y1 = (x0 + 1) % cells, (y0 + 1) % cells
            top = grid[y0][x0] * (1 - tx) + grid[y0][x1] * tx
            bottom = grid[y1][x0] * (1 - tx) + grid[y1][x1] * tx
            n = top * (1 - ty) + bottom * ty
            row.append((int(40 + 60 * n), int(70 + 80 * n), int(160 + 95 * n), int(255 * n)))
        rows.append(row)
    return rows


# The skies' images: "bw_clouds" is grey (its first byte is what the sky box
# colours from), brighter where clouds gather; the galaxy is a dark field of
# seeded stars across a faint band.
def sky_clouds_pixels(width=128, height=64, seed=149):
    import random
    rng = random.Random(seed)
    cells = [[rng.random() for _ in range(16)] for _ in range(9)]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            fx, fy = x * 16 / width, y * 8 / height
            x0, y0 = int(fx), int(fy)
            tx, ty = fx - x0, fy - y0
            tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
            x1 = (x0 + 1) % 16
            top = cells[y0][x0] * (1 - tx) + cells[y0][x1] * tx
            bottom = cells[y0 + 1][x0] * (1 - tx) + cells[y0 + 1][x1] * tx
            v = int(255 * (top * (1 - ty) + bottom * ty))
            row.append((v, v, v, 255))
        rows.append(row)
    return rows


SNOW_WIND = (255, 255, 255)
RAIN_WIND = (170, 190, 215)
FILES.update({
    "textures/weather/snow.dds": lambda: dds_bytes(snowflake_pixels()),
    "textures/weather/snow_wind_3.tga": lambda: tga_bytes(weather_streak_pixels(1503, SNOW_WIND, 0.8, 3)),
    "textures/weather/snow_wind_4.tga": lambda: tga_bytes(weather_streak_pixels(1504, SNOW_WIND, 0.6, 2)),
    "textures/weather/snow_wind_3l.tga": lambda: tga_bytes(weather_streak_pixels(1503, SNOW_WIND, 0.4, 3)),
    "textures/weather/snow_wind_4l.tga": lambda: tga_bytes(weather_streak_pixels(1504, SNOW_WIND, 0.3, 2)),
    "textures/weather/snow_wind_6.tga": lambda: tga_bytes(weather_streak_pixels(1506, SNOW_WIND, 0.7, 5)),
    "textures/weather/rain_wind_1.tga": lambda: tga_bytes(weather_streak_pixels(1511, RAIN_WIND, 0.6, 6)),
    "textures/weather/rain_wind_2.tga": lambda: tga_bytes(weather_streak_pixels(1512, RAIN_WIND, 0.4, 4)),
    "textures/galaxy/galaxy_wind.tga": lambda: tga_bytes(weather_cloud_pixels(1508)),
})


def sky_galaxy_pixels(width=128, height=64, seed=150):
    import random
    rng = random.Random(seed)
    rows = [[(4, 4, int(12 + 30 * max(0.0, 1.0 - abs(y - height / 2) / 8.0)), 255) for x in range(width)]
            for y in range(height)]
    for _ in range(160):
        x, y, v = rng.randrange(width), rng.randrange(height), rng.randrange(120, 256)
        rows[y][x] = (v, v, min(255, v + 20), 255)
    return rows


FILES.update({
    "textures/sky/bw_clouds.dds": lambda: dds_bytes(sky_clouds_pixels()),
    "textures/sky/galaxy.dds": lambda: dds_bytes(sky_galaxy_pixels()),
})


# The trails' default texture: grey smoke along u (the trail), its alpha
# falling off across v from the ribbon's middle.
def smoke_trail_pixels():
    return [[(200, 200, 200, int(255 * max(0.0, 1.0 - abs(y - 7.5) / 8.0) ** 1.5)) for _ in range(64)]
            for y in range(16)]


FILES.update({
    "textures/trails/smoke_trail1.dds": lambda: dds_bytes(smoke_trail_pixels()),
})


# A building's "_bld" texture: its site shown as scaffolding while it grows.
def scaffold_pixels(size=64, step=16, bar=4):
    return [[(200, 190, 150, 255) if x % step < bar or y % step < bar else (40, 46, 58, 255) for x in range(size)]
            for y in range(size)]


FILES.update({
    "textures/buildings/controltower_bld.dds": lambda: dds_bytes(scaffold_pixels()),
})


def main():
    args = sys.argv[1:]
    if "--stdout" in args:
        rest = args[args.index("--stdout") + 1:]
        name = rest[0] if rest else "textures/cursors/DefCursor.bmp"
        if name not in FILES:
            sys.stderr.write("unknown file %s\n" % name)
            return 1
        sys.stdout.buffer.write(FILES[name]())
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, make in FILES.items():
        path = os.path.join(root, "data", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
