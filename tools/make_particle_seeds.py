#!/usr/bin/env python3
"""Writes scene files of particle systems: one with a modifier of every kind
the particle library loads (10.4.0.1), mesh particle systems with their
instance node and pools at 10.1.0.0, 10.1.0.1 and 10.4.0.1, and systems with
the force, field and air modifiers, a collider chain and a mesh update
modifier at 10.1.0.0 and 10.4.0.1: seeds for the scene-stream fuzz target. Written from the file layout alone, not by the
engine's own writer.

    tools/make_particle_seeds.py fuzz/corpus/fuzz_scene_stream
"""
import os
import sys

from seed_pack import NONE, f32, string, u16, u32, u8


def version(a, b, c, d):
    return (a << 24) | (b << 16) | (c << 8) | d


V100 = version(10, 1, 0, 0)
V101 = version(10, 1, 0, 1)
V401 = version(10, 4, 0, 1)


def version_text(v):
    return '%d.%d.%d.%d' % (v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def av_part(name):
    """NiObjectNET and NiAVObject parts: identity transform, no properties."""
    out = string(name) + u32(0) + u32(NONE)
    out += u16(0x10) + f32(0, 0, 0) + f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + f32(1)
    return out + u32(0) + u32(NONE)


def system(v, data_link, modifiers, world_space=1):
    out = av_part('psys') + u32(data_link) + u32(NONE) + u8(0)
    if v >= version(10, 3, 0, 1):
        out += u32(0)                                       # file word
    return out + u8(world_space) + u32(len(modifiers)) + b''.join(u32(m) for m in modifiers)


POSITIONS = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]


def psys_data(v, active=2, added=1, base=2):
    n = len(POSITIONS)
    out = (u32(0) if v >= version(10, 1, 0, 114) else b'') + u16(n) + u8(0) + u8(0)
    out += u8(1) + b''.join(f32(*p) for p in POSITIONS)
    out += u16(0) + u8(0) + f32(0.5, 0.5, 0.5, 1.0)         # layout, no normals, bound
    out += u8(1) + b''.join(f32(1, 1, 1, 1) for _ in POSITIONS)
    out += u16(0x8000)                                      # mutable
    out += u8(1) + f32(*([0.5] * n)) + u16(active)          # radii, active count
    out += u8(1) + f32(*([1.0] * n))                        # sizes
    out += u8(1) + b''.join(f32(1, 0, 0, 0) for _ in POSITIONS)
    for i in range(n):
        out += f32(0, 0, 1, 1, 0, 0) + f32(0.25 * i, 2.0, 0.0) + u16(i % 2, 0)
    return out + u16(added, base)


def modifier(name, order, target=0, active=1):
    return string(name) + u32(order) + u32(target) + u8(active)


def emitter(v):
    out = f32(2.0, 0.5, 0.3, 0.1, 0.0, 3.1, 1, 0.5, 0.25, 1, 1.0)
    if v > version(10, 4, 0, 0):
        out += f32(0.2)
    return out + f32(3.0, 1.0)


def color_data():
    return u32(2) + u32(1) + f32(0.0, 1, 0, 0, 1) + f32(1.0, 0, 0, 1, 0)


def full_system(v):
    objects = [
        ('NiParticleSystem', system(v, 1, list(range(2, 13)) + [14])),
        ('NiPSysData', psys_data(v)),
        ('NiPSysAgeDeathModifier', modifier('death', 0) + u8(1) + u32(3)),
        ('NiPSysSpawnModifier', modifier('spawn', 1000) + u16(2) + f32(1.0) + u16(1, 3) + f32(0.5, 0.25, 2.0, 0.5, 0.1)),
        ('NiPSysBoxEmitter', modifier('box', 1000) + emitter(v) + u32(NONE) + f32(1, 2, 3)),
        ('NiPSysCylinderEmitter', modifier('cyl', 1000) + emitter(v) + u32(0) + f32(1, 2)),
        ('NiPSysSphereEmitter', modifier('sphere', 1000, active=0) + emitter(v) + u32(NONE) + f32(1.5)),
        ('NiPSysPartSpawnModifier', modifier('trail', 2000) + f32(10.0, -3.4028234663852886e38) + u32(3)),
        ('NiPSysGrowFadeModifier', modifier('grow', 5000) + f32(0.5) + u16(0) + f32(0.5) + u16(1)),
        ('NiPSysRotationModifier', modifier('spin', 5000) + f32(3.0) + u8(0) + f32(0, 0, 1)),
        ('NiPSysColorModifier', modifier('colour', 5000) + u32(13)),
        ('NiPSysPositionModifier', modifier('position', 6000)),
        ('NiPSysBoundUpdateModifier', modifier('bound', 7000) + u16(2)),
        ('NiColorData', color_data()),
        ('NiPSysMeshEmitter', modifier('mesh', 1000) + emitter(v) + u32(2) + u32(NONE, NONE) + u32(1, 3) + f32(0, 1, 0)),
    ]
    return objects


def mesh_system(v):
    data = psys_data(v, active=2, added=0, base=2)
    if v >= V101:
        data += u32(4) + u8(0) + u32(3) + u32(4, 0, 2)
    data += u32(2)
    node = av_part('instances') + u32(2) + u32(3, 4) + u32(0)
    leaf = av_part('drop') + u32(0) + u32(0)
    return [
        ('NiMeshParticleSystem', system(v, 1, [5])),
        ('NiMeshPSysData', data),
        ('NiNode', node),
        ('NiNode', leaf),
        ('NiNode', leaf),
        ('NiPSysBoundUpdateModifier', modifier('bound', 7000) + u16(0xFFFF)),
    ]


def field(name, magnitude, link):
    return modifier(name, 4000) + u32(link) + f32(magnitude, 0.5) + u8(1) + f32(9.0)


def collider(bounce, manager, next_link, anchor):
    return f32(bounce) + u8(0) + u8(1) + u32(NONE) + u32(manager) + u32(next_link) + u32(anchor)


def forces_system(v):
    """Records 13 (anchor node), 14 and 15 (colliders) follow the modifiers."""
    anchor = 13
    objects = [
        ('NiParticleSystem', system(v, 1, list(range(2, 13)))),
        ('NiPSysData', psys_data(v)),
        ('NiPSysGravityModifier', modifier('gravity', 4000) + u32(anchor) + f32(0, 0, -1, 0.25, 2.0) + u32(1) +
         f32(0.5, 3.0)),
        ('NiPSysDragModifier', modifier('drag', 4000) + u32(anchor) + f32(0, 1, 0, 0.2, 3.0, 6.0)),
        ('NiPSysBombModifier', modifier('bomb', 4000) + u32(anchor) + f32(1, 0, 0, 4.0, 7.0) + u32(2, 1)),
        ('NiPSysGravityFieldModifier', field('gfield', 3.0, anchor) + f32(0, 0, 2)),
        ('NiPSysDragFieldModifier', field('dfield', 0.5, anchor) + u8(1) + f32(1, 0, 0)),
        ('NiPSysRadialFieldModifier', field('radial', 1.0, anchor) + f32(2.0)),
        ('NiPSysTurbulenceFieldModifier', field('turbulence', 1.0, anchor) + f32(4.0)),
        ('NiPSysVortexFieldModifier', field('vortex', 1.0, anchor) + f32(0, 1, 0)),
        ('NiPSysAirFieldModifier', field('air', 2.0, anchor) + f32(0, 0, 1, 0.5, 1.0) + u8(1) + u8(0) + u8(1) +
         f32(0.25)),
        ('NiPSysColliderManager', modifier('colliders', 5000) + u32(14)),
        ('NiPSysBoundUpdateModifier', modifier('bound', 7000) + u16(0xFFFF)),
        ('NiNode', av_part('anchor') + u32(0) + u32(0)),
        ('NiPSysPlanarCollider', collider(0.5, 11, 15, anchor) + f32(2.0, 3.0, 1, 0, 0, 0, 0, 1)),
        ('NiPSysSphericalCollider', collider(0.75, 11, NONE, anchor) + f32(4.0)),
    ]
    return objects


def mesh_update_system(v):
    """A mesh system whose data asks for filled pools, with a mesh update
    modifier written at order 3000."""
    data = psys_data(v, active=2, added=0, base=2)
    if v >= V101:
        data += u32(4) + u8(1) + u32(2) + u32(2, 1)
    data += u32(2)
    return [
        ('NiMeshParticleSystem', system(v, 1, [3])),
        ('NiMeshPSysData', data),
        ('NiNode', av_part('instances') + u32(0) + u32(0)),
        ('NiPSysMeshUpdateModifier', modifier('meshes', 3000) + u32(2) + u32(4, 5)),
        ('NiNode', av_part('drop') + u32(0) + u32(0)),
        ('NiNode', av_part('splash') + u32(0) + u32(0)),
    ]


def scene(v, objects, tops=(0,)):
    """objects: (class name, record bytes); tops: the top objects."""
    classes = []
    for name, _ in objects:
        if name not in classes:
            classes.append(name)
    out = ('Veldrane File Format, Version %s\n' % version_text(v)).encode()
    out += u32(v) + u32(0) + u32(len(objects))
    out += u16(len(classes)) + b''.join(string(c) for c in classes)
    out += b''.join(u16(classes.index(name)) for name, _ in objects)
    out += u32(0)  # no groups
    for _, record in objects:
        # Files up to 10.1.0.113 give each object a group index.
        out += (u32(0) if v <= version(10, 1, 0, 113) else b'') + record
    return out + u32(len(tops)) + b''.join(u32(t) for t in tops)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/fuzz_scene_stream'
    seeds = {'particles_all_v10.4.0.1.nif': scene(V401, full_system(V401))}
    for v in (V100, V101, V401):
        seeds['particles_mesh_v%s.nif' % version_text(v)] = scene(v, mesh_system(v))
    for v in (V100, V401):
        # The anchor node is a top object, so the scene keeps it.
        seeds['particles_forces_v%s.nif' % version_text(v)] = scene(v, forces_system(v), (0, 13))
        seeds['particles_meshupdate_v%s.nif' % version_text(v)] = scene(v, mesh_update_system(v))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
