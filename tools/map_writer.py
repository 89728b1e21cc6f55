#!/usr/bin/env python3
"""Writes map files (the property-tree text) and their side files of chunks.

Independent of the engine's ini code: it formats the text and packs the
chunks itself, so a fault shared by the engine's reader and writer cannot
hide behind it.

Python API (import tools/map_writer.py or run it):

    m = MapSpec(cells_x, cells_y, patch_size=16)
    m.set_heights(fn)            # fn(i, j) -> float, per grid vertex
    m.terrains / flags / water / lighting / orientation / exploration
                                 # lists of (W + 1) x (H + 1) integers
    m.terrain_set = "Desert"     # the default, with terrains all 1 (sand)
    m.heights2 = [...]           # optional override heights (floats)
    m.basins.append(Basin(level=120.0, area=0, bounds=(0, 0, -1, -1),
                          values={"shader_name": ("str", "Water")}))
    m.factions.append(Faction(start=(x, y, z), cls="CBaseFaction"))
    m.objects.append(MapObj("CMapObject", (x, y, z), values={}, ident="probe"))
    m.decals.append(Decal((x, y, z), order=0, layer=0))
    m.details["detail_objects"]["grass_a"] = [(x, y, z, roll, pitch, yaw,
                                               scale, zoffset), ...]
    m.arrays_in_tree = False     # True: grid arrays as "mem" tree values
                                 # instead of side-file chunks
    write_map(m, "dir/Name.map") # writes dir/Name.map and dir/name.bin
    map_text(m) -> str, side_file_bytes(chunks) -> bytes,
    side_file_path(map_path) -> str, chunks_of(m) -> [(name, bytes)]

Positions (factions, objects, details) are written as given, in units of
m.grid_step (200 by default). Values are (class name, text) pairs written
"key = class: text". Names in `values` of $vars go under "$vars".

Command line:

    map_writer.py OUT.map --size W H [--patch P] [--grid-step G]
        [--heights flat|ramp|hills] [--height-scale S] [--terrain-set NAME]
        [--factions N] [--tree-arrays]
    map_writer.py --fuzz-seeds DIR     # seeds of the map fuzz targets
    map_writer.py --fixtures DIR       # the test maps (tests/data/maps)
    map_writer.py --check-fixtures DIR # exit 1 when DIR differs from them
"""
import argparse
import math
import os
import struct

CHUNK_ORDER = ["terrains", "heights", "heights2", "water", "flags", "lighting", "orientation", "exploration"]
ELEMENT = {
    "terrains": "B", "heights": "f", "heights2": "f", "water": "H", "flags": "I",
    "lighting": "B", "orientation": "B", "exploration": "B",
}
FIRST_OBJECT = 1000000


def g9(x):
    """Shortest text that reads back as the same binary32 value."""
    f = struct.unpack("<f", struct.pack("<f", float(x)))[0]
    for digits in range(1, 10):
        text = "%.*g" % (digits, f)
        if "e" in text:
            text = "%.12f" % float(text)
            text = text.rstrip("0").rstrip(".") if "." in text else text
        if struct.unpack("<f", struct.pack("<f", float(text)))[0] == f:
            return text
    return "%.12f" % f


def floats(values):
    return ",".join(g9(v) for v in values)


class Basin:
    def __init__(self, level=0.0, area=0, bounds=(0, 0, -1, -1), values=None):
        self.level = level
        self.area = area
        self.bounds = bounds
        self.values = dict(values or {})


class Faction:
    def __init__(self, start=(0.0, 0.0, 0.0), cls="CBaseFaction", values=None):
        self.start = start
        self.cls = cls
        self.values = dict(values or {})


class MapObj:
    """A map object: its class, the definition id it binds ("ID"), its
    position and its own variables."""
    def __init__(self, cls, pos, values=None, ident="probe", fields=None):
        self.cls = cls
        self.pos = pos
        self.values = dict(values or {})
        self.ident = ident
        self.fields = dict(fields or {})


class Decal:
    def __init__(self, pos, order=0, layer=0, cls="CDecal", values=None, fields=None):
        self.pos = pos
        self.order = order
        self.layer = layer
        self.cls = cls
        self.values = dict(values or {})
        self.fields = dict(fields or {})


class Named:
    """A mission area ("CMissionArea", handles under "corners"), behaviour
    path ("CBehaviorPath", "waypoints") or named group ("CNamedGroup",
    "objects"): its "name" and further values, and its object handles."""
    LIST_KEYS = {"CMissionArea": "corners", "CBehaviorPath": "waypoints", "CNamedGroup": "objects"}

    def __init__(self, cls, name, handles=(), values=None):
        self.cls = cls
        self.name = name
        self.handles = list(handles)
        self.values = dict(values or {})


class CameraPoint:
    """A first-person camera point: its index, position and the rows of its
    orientation (columns: view direction, up, right) and look-start
    orientation (the same rows unless given)."""
    def __init__(self, index, pos, rows, look_rows=None):
        self.index = index
        self.pos = pos
        self.rows = rows
        self.look_rows = look_rows or rows


class MapSpec:
    def __init__(self, cells_x, cells_y, patch_size=16):
        self.cells_x = cells_x
        self.cells_y = cells_y
        self.patch_size = patch_size
        n = self.vertex_count()
        self.grid_step = 200
        self.map_class = "CMap"
        self.vars = {}                      # "$vars": key -> (class, text)
        # A set the data holds and its sand (1): terrain numbers count from
        # 1, and a vertex of a number the set lacks (0) makes no ground.
        self.terrain_set = "Desert"
        self.terrain_set_type = 1
        self.terrainset_values = None       # own set (type 2): key -> (class, text)
        self.base_map = None
        self.sky_set = None
        self.tree_set = None
        self.last_effect_id = None
        self.environment = {}               # e.g. "brightness": ("FLOAT", "1.2")
        self.heights = [0.0] * n
        self.heights2 = None
        self.terrains = [1] * n
        self.water = None
        self.flags = None
        self.lighting = None
        self.orientation = None
        self.exploration = None
        self.basins = []
        self.factions = []
        self.objects = []
        self.decals = []
        self.decal_count = None
        self.details = {}                   # list key -> {definition -> [entries]}
        self.paths = []                     # Named things of the three lists
        self.areas = []
        self.groups = []
        self.named_objects = []             # (object id, name)
        self.conditions = []                # {key: (class, text)} per condition
        self.extra = []                     # further (key, class, text) lines
        self.extra_chunks = []              # further (name, bytes) chunks
        self.camera_points = []             # CameraPoint, as "camera_poss"
        self.arrays_in_tree = False

    def vertex_count(self):
        return (self.cells_x + 1) * (self.cells_y + 1)

    def set_heights(self, fn):
        w = self.cells_x + 1
        self.heights = [float(fn(k % w, k // w)) for k in range(self.vertex_count())]


def pack_array(name, values):
    return struct.pack("<%d%s" % (len(values), ELEMENT[name]), *values)


def chunks_of(m):
    """The grid arrays of the map as (name, bytes), in chunk order."""
    out = []
    for name in CHUNK_ORDER:
        values = getattr(m, name)
        if values is not None:
            out.append((name, pack_array(name, values)))
    return out + list(m.extra_chunks)


def side_file_bytes(chunks):
    """Records of a 20-byte name, a u32 size and the data; 24 zero bytes end it."""
    out = bytearray()
    for name, data in chunks:
        raw = name.encode("ascii")
        assert len(raw) <= 19, name
        out += raw + b"\0" * (20 - len(raw))
        out += struct.pack("<I", len(data))
        out += data
    out += b"\0" * 24
    return bytes(out)


def side_file_path(map_path):
    """Folder part, lower-cased title without its extension, then ".bin"."""
    cut = map_path.rfind("/")
    if cut < 0:
        cut = map_path.rfind("\\")
    folder, title = map_path[:cut + 1], map_path[cut + 1:].lower()
    dot = title.rfind(".")
    if dot > 0:
        title = title[:dot]
    return folder + title + ".bin"


def detail_text(entry):
    x, y, z, roll, pitch, yaw, scale, zoff = (list(entry) + [0, 0, 0, 0, 0, 0, 1, 0])[:8]

    def opt(v):
        return "" if v == 0 else "%G" % v
    return ",".join(["%G" % x, "%G" % y, "%G" % z, opt(roll), opt(pitch), opt(yaw), opt(scale), opt(zoff)])


class _Text:
    def __init__(self):
        self.lines = []
        self.depth = 0
        self.sections = []          # (index, lines) of object sections
        self.next_index = FIRST_OBJECT

    def put(self, key, cls, text):
        self.lines.append("  " * self.depth + "%s = %s: %s" % (key, cls, text))

    def open(self, name):
        self.lines.append("  " * self.depth + "[%s]" % name)
        self.depth += 1

    def close(self):
        self.depth -= 1
        self.lines.append("  " * self.depth + "[/]")

    def new_object(self, cls, body):
        """Reserves a numbered section for an object; body(t) fills it."""
        index = self.next_index
        self.next_index += 1
        sub = _Text()
        sub.next_index = None
        sub.depth = 1
        sub.put("class", "sid", cls)
        body(sub)
        self.sections.append((index, sub.lines))
        return index


def _put_values(t, values):
    for key, (cls, text) in values.items():
        t.put(key, cls, text)


def _vars_block(t, values):
    if values:
        t.open("$vars")
        _put_values(t, values)
        t.close()


def map_text(m):
    """The map file's text: "map" refers to the map's numbered section."""
    root = _Text()
    body = _Text()
    body.depth = 1
    # Objects of the map take the indices after the map's own.
    body.next_index = FIRST_OBJECT + 1
    body.put("class", "sid", m.map_class)
    _vars_block(body, m.vars)
    for key, value in m.environment.items():
        body.put(key, *value)
    body.put("grid_step", "int", str(m.grid_step))
    if m.base_map is not None:
        body.put("base_map", "char", str(int(m.base_map)))
    if m.terrain_set is not None:
        body.put("terrain_set", "str", m.terrain_set)
    if m.terrain_set_type is not None:
        body.put("terrain_set_type", "int", str(m.terrain_set_type))
    if m.terrainset_values is not None:
        body.open("terrainset")
        _put_values(body, m.terrainset_values)
        body.close()
    if m.last_effect_id is not None:
        body.put("last_effect_id", "int", str(m.last_effect_id))
    if m.tree_set is not None:
        body.put("tree_set", "str", m.tree_set)
    if m.sky_set is not None:
        body.put("sky_set", "str", m.sky_set)
    body.put("grid_size", "lpoint2", "%d,%d" % (m.cells_x, m.cells_y))
    body.put("patch_size", "int", str(m.patch_size))

    def object_list(key, items, make):
        if not items:
            return
        body.open(key)
        for i, item in enumerate(items):
            body.put("#%d" % i, "int", str(body.new_object(*make(item))))
        body.close()

    def faction(f):
        def fill(t):
            values = dict(f.values)
            values["start_pos"] = ("fixed3", floats(f.start))
            _vars_block(t, values)
        return f.cls, fill

    def basin(b):
        def fill(t):
            _vars_block(t, b.values)
            t.put("Level", "FLOAT", g9(b.level))
            t.put("Area", "int", str(b.area))
            t.put("Bounds", "int4", "%d,%d,%d,%d" % tuple(b.bounds))
        return "CWaterBasin", fill

    object_list("factions", m.factions, faction)
    if m.arrays_in_tree:
        for name, data in chunks_of(m):
            body.put(name, "mem", ",".join(str(b) for b in data))
    object_list("water_basins", m.basins, basin)

    def decal(d):
        def fill(t):
            _vars_block(t, d.values)
            t.put("pos", "FLOAT3", floats(d.pos))
            t.put("order", "int", str(d.order))
            t.put("layer", "int", str(d.layer))
            _put_values(t, d.fields)
        return d.cls, fill

    if m.decal_count is not None:
        body.put("decal_count", "int", str(m.decal_count))
    object_list("decals2", m.decals, decal)
    if m.objects:
        body.open("objects")
        by_class = {}
        for o in m.objects:
            by_class.setdefault(o.cls, []).append(o)
        number = 0
        for cls, items in by_class.items():
            body.open(cls)
            for o in items:
                def fill(t, o=o):
                    if o.ident:
                        t.put("ID", "sid", o.ident)
                    _vars_block(t, o.values)
                    t.put("pos", "fixed3", floats(o.pos))
                    _put_values(t, o.fields)
                body.put("#%d" % number, "int", str(body.new_object(cls, fill)))
                number += 1
            body.close()
        body.close()
    def named(thing):
        def fill(t):
            values = {"name": ("str", thing.name)}
            values.update(thing.values)
            _vars_block(t, values)
            # A zero handle keeps its position but is not written.
            if any(thing.handles):
                t.open(Named.LIST_KEYS[thing.cls])
                for i, handle in enumerate(thing.handles):
                    if handle:
                        t.put("#%d" % i, "int", str(handle))
                t.close()
        return thing.cls, fill

    object_list("behavior_paths", m.paths, named)
    object_list("mission_areas", m.areas, named)
    object_list("named_groups", m.groups, named)
    if m.named_objects:
        body.open("named_objects")
        for ident, name in m.named_objects:
            body.put("#%d" % ident, "str", name)
        body.close()
    if m.conditions:
        body.open("conditions")
        for i, values in enumerate(m.conditions):
            body.open("#%d" % (i + 1))
            _put_values(body, values)
            body.close()
        body.close()
    for key, defs in m.details.items():
        body.open(key)
        for def_id, entries in defs.items():
            body.open(def_id)
            for i, entry in enumerate(entries):
                body.put("#%d" % i, "str", detail_text(entry))
            body.close()
        body.close()
    if m.camera_points:
        body.open("camera_poss")
        for j, point in enumerate(m.camera_points):
            body.open("#%d" % j)
            body.put("index", "int", str(point.index))
            body.put("pos", "float3", floats(point.pos))
            for k in range(3):
                body.put("rot_r%d" % (k + 1), "float3", floats(point.rows[k]))
            for k in range(3):
                body.put("orot_r%d" % (k + 1), "float3", floats(point.look_rows[k]))
            body.close()
        body.close()
    for key, cls, text in m.extra:
        body.put(key, cls, text)

    root.put("map", "int", str(FIRST_OBJECT))
    root.lines.append("[#%d]" % FIRST_OBJECT)
    root.lines += body.lines
    root.lines.append("[/]")
    for index, lines in body.sections:
        root.lines.append("[#%d]" % index)
        root.lines += lines
        root.lines.append("[/]")
    return "\r\n".join(root.lines) + "\r\n"


def write_map(m, map_path):
    """Writes the map text and, unless the arrays are in the tree, its side file."""
    with open(map_path, "w", newline="") as f:
        f.write(map_text(m))
    if not m.arrays_in_tree:
        with open(side_file_path(map_path), "wb") as f:
            f.write(side_file_bytes(chunks_of(m)))


def height_shape(name, scale, cells_x, cells_y):
    if name == "flat":
        return lambda i, j: 0.0
    if name == "ramp":
        return lambda i, j: scale * (i + j) / max(1, cells_x + cells_y)
    if name == "hills":
        return lambda i, j: scale * (math.sin(i * 0.5) * math.cos(j * 0.375))
    raise SystemExit("unknown height shape: " + name)


def sample_map(cells_x, cells_y, patch=16, shape="hills", scale=100.0, factions=2):
    """A map with every array filled, basins, factions, objects and details."""
    m = MapSpec(cells_x, cells_y, min(patch, cells_x, cells_y))
    w = cells_x + 1
    n = m.vertex_count()
    # The set of the logic tests' database.
    m.terrain_set = "Default"
    m.set_heights(height_shape(shape, scale, cells_x, cells_y))
    m.terrains = [(k * 7) % 5 for k in range(n)]
    m.water = [1 if (k % w) < 2 else 0 for k in range(n)]
    m.flags = [0x10 if k % 11 == 3 else 0 for k in range(n)]
    m.lighting = [200 + k % 56 for k in range(n)]
    m.orientation = [k % 4 for k in range(n)]
    m.basins = [Basin(), Basin(level=-20.0, area=2 * (cells_y + 1), bounds=(0, 0, 1, cells_y),
                               values={"shader_name": ("str", "Water")})]
    world_x, world_y = cells_x * 200.0, cells_y * 200.0
    m.factions = [Faction(start=(world_x * (i + 1) / (factions + 1), world_y / 2, 0.0)) for i in range(factions)]
    m.objects = [MapObj("CMapObject", (world_x / 4, world_y / 4, 0.0)),
                 MapObj("CMapObject", (world_x / 2, world_y / 3, 5.5))]
    m.details = {"detail_objects": {"grass_a": [(world_x / 3, world_y / 5, 12.0, 0, 0, 0, 1, 0),
                                                (150, 275, 12, 0, 0, 90, 1.5, 0.25)]}}
    m.environment = {"brightness": ("FLOAT", "1.25"), "wind_power": ("FLOAT", "0.5")}
    m.sky_set = "Clear"
    return m


def named_map():
    """Areas, paths, groups, the named-object table and the map's conditions,
    at grid step 100 (none of them is converted)."""
    m = sample_map(2, 2, patch=2)
    m.grid_step = 100
    m.areas = [Named("CMissionArea", "gate", (11, 12, 13, 14), {"explorable": ("char", "0")}),
               Named("CMissionArea", "Gate", (21, 0, 23), {"auto_reveal": ("char", "1")})]
    m.paths = [Named("CBehaviorPath", "patrol", (31, 32), {"def_run": ("int", "1")})]
    m.groups = [Named("CNamedGroup", "PlayerUnits", (41, 42, 41)), Named("CNamedGroup", "empty")]
    m.named_objects = [(11, "north gate"), (42, "hero")]
    m.conditions = [{"name": ("sid", "won"), "type": ("sid", "Flag"), "value": ("int", "1")},
                    {"name": ("sid", "AllAlive")}]
    return m


def markers_map():
    """A square area of four corner objects, a path of two waypoint objects
    and a group holding objects of both: the marker objects name their area
    or path and their neighbours."""
    m = sample_map(4, 4, patch=4)
    corners = [(11, (0.0, 0.0)), (12, (400.0, 0.0)), (13, (400.0, 400.0)), (14, (0.0, 400.0))]
    for k, (handle, (x, y)) in enumerate(corners):
        m.objects.append(MapObj("CBaseMissionAreaCorner", (x, y, 0.0), ident="corner", fields={
            "handle": ("int", str(handle)), "area": ("str", "gate"),
            "next": ("int", str(corners[(k + 1) % 4][0])), "prev": ("int", str(corners[(k + 3) % 4][0]))}))
    for handle, (x, y), nxt, prev in ((31, (100.0, 600.0), 32, 0), (32, (700.0, 600.0), 0, 31)):
        m.objects.append(MapObj("CBaseBehaviorWaypoint", (x, y, 0.0), ident="waypoint", fields={
            "handle": ("int", str(handle)), "path": ("str", "patrol"),
            "next": ("int", str(nxt)), "prev": ("int", str(prev))}))
    m.areas = [Named("CMissionArea", "gate", (11, 12, 13, 14), {"auto_reveal": ("char", "1")})]
    m.paths = [Named("CBehaviorPath", "patrol", (31, 32), {"def_run": ("int", "1")})]
    m.groups = [Named("CNamedGroup", "PlayerUnits", (11, 31)), Named("CNamedGroup", "empty")]
    return m


def fuzz_seeds(out_dir):
    """Seeds of fuzz_map_file and fuzz_map_start (u32 text length, text,
    side file), fuzz_side_file (a side file) and fuzz_detail_list (a map
    text)."""
    for target in ("fuzz_map_file", "fuzz_map_start", "fuzz_side_file", "fuzz_detail_list"):
        os.makedirs(os.path.join(out_dir, target), exist_ok=True)
    for cells in (2, 16):
        m = sample_map(cells, cells, patch=min(16, cells))
        text = map_text(m).encode("ascii")
        side = side_file_bytes(chunks_of(m))
        for target in ("fuzz_map_file", "fuzz_map_start"):
            with open(os.path.join(out_dir, target, "map%d" % cells), "wb") as f:
                f.write(struct.pack("<I", len(text)) + text + side)
        with open(os.path.join(out_dir, "fuzz_side_file", "side%d" % cells), "wb") as f:
            f.write(side)
        with open(os.path.join(out_dir, "fuzz_detail_list", "details%d" % cells), "wb") as f:
            f.write(text)
    m = sample_map(2, 2, patch=2)
    m.arrays_in_tree = True
    text = map_text(m).encode("ascii")
    with open(os.path.join(out_dir, "fuzz_map_file", "tree2"), "wb") as f:
        f.write(struct.pack("<I", len(text)) + text)
    for name, m in (("named2", named_map()), ("markers4", markers_map())):
        text = map_text(m).encode("ascii")
        with open(os.path.join(out_dir, "fuzz_map_file", name), "wb") as f:
            f.write(struct.pack("<I", len(text)) + text + side_file_bytes(chunks_of(m)))


def fixtures():
    """name -> bytes of the test maps."""
    out = {}

    def add(name, m):
        out[name + ".map"] = map_text(m).encode("ascii")
        if not m.arrays_in_tree:
            out[side_file_path(name + ".map")] = side_file_bytes(chunks_of(m))

    for cells in (2, 16, 64):
        add("grid%d" % cells, sample_map(cells, cells, patch=min(16, cells)))
    # Grid step 100: factions, decals and objects at half their game units.
    m = sample_map(2, 2, patch=2)
    m.grid_step = 100
    m.factions = [Faction(start=(100.0, 50.0, 7.0))]
    m.objects = [MapObj("CMapObject", (60.0, 40.0, 3.0))]
    m.decals = [Decal((30.0, 20.0, 1.0), order=4, layer=2)]
    m.decal_count = 5
    m.details = {"tree_objects": {"pine": [(100, 200, 0, 0, 0, 0, 1, 0)]}}
    add("step100", m)
    # The arrays as "mem" values of the tree, heights2 included.
    m = sample_map(2, 2, patch=2)
    m.arrays_in_tree = True
    m.heights2 = [float(k) for k in range(9)]
    add("tree2", m)
    add("named2", named_map())
    return out



def write_or_check(files, folder, check, what):
    """Writes files (name: bytes) under folder; with check, writes nothing and
    exits naming the files that are missing there or differ."""
    stale = []
    for name, data in sorted(files.items()):
        path = os.path.join(folder, name)
        if check:
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
            continue
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        raise SystemExit("stale %s: %s" % (what, " ".join(stale)))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("out", nargs="?")
    p.add_argument("--size", nargs=2, type=int, metavar=("W", "H"))
    p.add_argument("--patch", type=int, default=16)
    p.add_argument("--grid-step", type=int, default=200)
    p.add_argument("--heights", default="hills")
    p.add_argument("--height-scale", type=float, default=100.0)
    p.add_argument("--terrain-set", default="Default")
    p.add_argument("--factions", type=int, default=2)
    p.add_argument("--tree-arrays", action="store_true")
    p.add_argument("--fuzz-seeds", metavar="DIR")
    p.add_argument("--fixtures", metavar="DIR")
    p.add_argument("--check-fixtures", metavar="DIR")
    a = p.parse_args()
    if a.fixtures or a.check_fixtures:
        write_or_check(fixtures(), a.fixtures or a.check_fixtures, not a.fixtures, "map fixtures")
        return
    if a.fuzz_seeds:
        fuzz_seeds(a.fuzz_seeds)
        return
    if not a.out or not a.size:
        p.error("OUT.map and --size are needed")
    m = sample_map(a.size[0], a.size[1], a.patch, a.heights, a.height_scale, a.factions)
    m.grid_step = a.grid_step
    m.terrain_set = a.terrain_set
    # The sample's positions are in game units; the file takes grid steps.
    for thing in m.factions:
        thing.start = (thing.start[0] * a.grid_step / 200.0, thing.start[1] * a.grid_step / 200.0, thing.start[2])
    for thing in m.objects:
        thing.pos = (thing.pos[0] * a.grid_step / 200.0, thing.pos[1] * a.grid_step / 200.0, thing.pos[2])
    m.arrays_in_tree = a.tree_arrays
    write_map(m, a.out)


if __name__ == "__main__":
    main()
