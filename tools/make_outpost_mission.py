#!/usr/bin/env python3
"""Writes the first mission map, data/maps/missions/01_outpost.map and its
side file 01_outpost.bin: 32 x 32 flat cells of the Desert set's sand with
patches of dry grass (the humans' region), two factions of teams 1 and 2, the areas
"camp" and "ridge" of four corner objects each, the clamped path "patrol"
of four waypoints, a mission arrow, three troopers in the group
"PlayerUnits" and a brute in "PlayerBosses", the enemy's command post
"post" in phase 0 on a deposit in the camp, and the map's conditions:
"Entered" (a player unit in the camp), "Held" (Entered true for 3 s),
"Ridge" (a player unit on the ridge) and the scripted "Flag"; in the far
corner a herd of three scavengers on the ping-pong path "scavenger_trail",
their nest and the scavenger queen. The mission
script 01_outpost.lua beside it is written by hand.

    make_outpost_mission.py [OUT_DIR]     # default: data/maps/missions
    make_outpost_mission.py --check DIR   # exit 1 when DIR's files differ
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_writer  # noqa: E402

CELLS = 32
GROUND = 50.0
# Terrain numbers of the Desert set.
SAND, DRY_GRASS = 1, 3


def square(first_handle, area, x0, y0, x1, y1):
    """Four corner objects of an area, linked in a loop."""
    points = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    handles = [first_handle + k for k in range(4)]
    objects = []
    for k, (x, y) in enumerate(points):
        objects.append(map_writer.MapObj("MissionAreaCorner", (x, y, GROUND), ident="AreaCorner", fields={
            "handle": ("int", str(handles[k])), "area": ("str", area),
            "next": ("int", str(handles[(k + 1) % 4])), "prev": ("int", str(handles[(k + 3) % 4]))}))
    return handles, objects


def creatures(m):
    """The creatures' corner, far from the troopers' way: three scavengers on
    the ping-pong path "scavenger_trail", their nest and the queen, all of
    the nature faction (12). Gives the path's waypoint handles."""
    trail = [(171, (4800.0, 700.0)), (172, (5300.0, 1000.0)), (173, (5800.0, 1300.0))]
    for k, (handle, (x, y)) in enumerate(trail):
        nxt = trail[k + 1][0] if k + 1 < len(trail) else 0
        prev = trail[k - 1][0] if k > 0 else 0
        m.objects.append(map_writer.MapObj("BehaviorWaypoint", (x, y, GROUND), ident="PathWaypoint", fields={
            "handle": ("int", str(handle)), "path": ("str", "scavenger_trail"),
            "next": ("int", str(nxt)), "prev": ("int", str(prev))}))
    for k, handle in enumerate((181, 182, 183)):
        m.objects.append(map_writer.MapObj("Mob", (4700.0 + 150.0 * k, 600.0, GROUND), ident="Scavenger",
                                           fields={"handle": ("int", str(handle))},
                                           values={"faction": ("int", "12"), "path": ("str", "scavenger_trail")}))
    m.objects.append(map_writer.MapObj("Mob", (5900.0, 500.0, GROUND), ident="ScavengerNest",
                                       fields={"handle": ("int", "184")}, values={"faction": ("int", "12")}))
    m.objects.append(map_writer.MapObj("Mob", (5700.0, 1900.0, GROUND), ident="ScavengerQueen",
                                       fields={"handle": ("int", "185")}, values={"faction": ("int", "12")}))
    return [h for h, _ in trail]


def outpost_map():
    m = map_writer.MapSpec(CELLS, CELLS, 16)
    m.set_heights(lambda i, j: GROUND)
    # A set the data holds, whose terrain numbers count from 1 (0 names no
    # texture, and a vertex without one makes no ground): sand, with dry
    # grass where two slow waves meet.
    m.terrain_set = "Desert"
    w = CELLS + 1
    m.terrains = [DRY_GRASS if math.sin(0.35 * (k % w)) + math.sin(0.27 * (k // w) + 1.0) > 1.2 else SAND
                  for k in range(m.vertex_count())]
    # The player (team 1) against the enemy's outpost (team 2).
    m.factions = [map_writer.Faction(start=(1000.0, 1000.0, GROUND), values={"team": ("char", "1")}),
                  map_writer.Faction(start=(5400.0, 5400.0, GROUND), values={"team": ("char", "2")})]
    camp, camp_objects = square(101, "camp", 1200.0, 1200.0, 2400.0, 2400.0)
    ridge, ridge_objects = square(111, "ridge", 4000.0, 4000.0, 5200.0, 5200.0)
    m.objects += camp_objects + ridge_objects
    path = [(121, (1000.0, 3000.0)), (122, (2000.0, 3400.0)), (123, (3000.0, 3800.0)), (124, (4000.0, 4400.0))]
    for k, (handle, (x, y)) in enumerate(path):
        nxt = path[k + 1][0] if k + 1 < len(path) else 0
        prev = path[k - 1][0] if k > 0 else 0
        m.objects.append(map_writer.MapObj("BehaviorWaypoint", (x, y, GROUND), ident="PathWaypoint", fields={
            "handle": ("int", str(handle)), "path": ("str", "patrol"),
            "next": ("int", str(nxt)), "prev": ("int", str(prev))},
            values={"obj_name": ("str", "wp%d" % (k + 1))}))
    m.objects.append(map_writer.MapObj("CMapArrow", (1800.0, 2600.0, GROUND), ident="MissionArrow",
                                       fields={"handle": ("int", "131")}))
    # The player's units wait in the corner, beyond sight of the enemy's
    # post, which they would otherwise go for at once.
    troopers = [141, 142, 143]
    for k, handle in enumerate(troopers):
        m.objects.append(map_writer.MapObj("Actor", (300.0 + 200.0 * k, 500.0, GROUND), ident="Trooper",
                                           fields={"handle": ("int", str(handle))},
                                           values={"faction": ("int", "1")}))
    m.objects.append(map_writer.MapObj("Actor", (500.0, 300.0, GROUND), ident="Brute",
                                       fields={"handle": ("int", "151")}, values={"faction": ("int", "1")}))
    # The deposit comes first: the post's site starts on it.
    m.objects.append(map_writer.MapObj("CXenolite", (1800.0, 2000.0, GROUND), ident="Xenolite",
                                       fields={"handle": ("int", "161")}))
    m.objects.append(map_writer.MapObj("CMissionCommandConstruction", (1800.0, 2000.0, GROUND), ident="CommandPost",
                                       fields={"handle": ("int", "162")}, values={"faction": ("int", "2")}))
    trail = creatures(m)
    m.areas = [map_writer.Named("CMissionArea", "camp", camp, {"auto_reveal": ("char", "1")}),
               map_writer.Named("CMissionArea", "ridge", ridge)]
    m.paths = [map_writer.Named("CBehaviorPath", "patrol", [h for h, _ in path],
                                {"direction": ("str", "clamped"), "def_time_stay": ("fixp", "2")}),
               map_writer.Named("CBehaviorPath", "scavenger_trail", trail,
                                {"direction": ("str", "ping_pong"), "def_time_stay": ("fixp", "3")})]
    m.groups = [map_writer.Named("CNamedGroup", "PlayerUnits", troopers),
                map_writer.Named("CNamedGroup", "PlayerBosses", [151])]
    m.named_objects = [(131, "arrow"), (151, "boss"), (162, "post")]
    m.conditions = [
        {"name": ("sid", "Entered"), "type": ("sid", "AtLeastOneInArea"),
         "group_name": ("str", "PlayerUnits"), "area_name": ("str", "camp")},
        {"name": ("sid", "Held"), "type": ("sid", "CheckCondition"), "obj_name": ("str", "Global"),
         "condition": ("str", "Entered"), "operator": ("str", "HasBeenTrueFor"), "time": ("fixp", "3")},
        {"name": ("sid", "Ridge"), "type": ("sid", "AtLeastOneInArea"),
         "group_name": ("str", "PlayerUnits"), "area_name": ("str", "ridge")},
        {"name": ("sid", "Flag"), "type": ("sid", "Flag"), "value": ("str", "false")},
    ]
    m.vars = {"type": ("sid", "mission")}
    return m


def files():
    m = outpost_map()
    return {"01_outpost.map": map_writer.map_text(m).encode("ascii"),
            "01_outpost.bin": map_writer.side_file_bytes(map_writer.chunks_of(m))}


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    out_dir = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "maps",
                                                "missions")
    map_writer.write_or_check(files(), out_dir, check, "mission maps")


if __name__ == "__main__":
    main()
