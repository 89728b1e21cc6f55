#!/usr/bin/env python3
"""Writes the expected device-call transcripts of the device-state cache's
InitializeDefaults, from the device's documented render-state, texture-stage
and sampler defaults and the renderer's list of starting states, simulating
the cache's rule (a state reaches the device only when it changes); and of
ApplyProperties after it, from the property classes' defaults and the
property-to-state tables.

Usage: tools/device_defaults_transcript.py tests/data/renderer
"""
import os
import struct
import sys


def f32(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


# (name, number, documented default). ZENABLE is raised to 1 when the cache is
# created, so it is written as the cache sends it.
RENDER_STATES = [
    ('ZENABLE', 7, 1), ('FILLMODE', 8, 3), ('SHADEMODE', 9, 2), ('ZWRITEENABLE', 14, 1),
    ('ALPHATESTENABLE', 15, 0), ('LASTPIXEL', 16, 1), ('SRCBLEND', 19, 2), ('DESTBLEND', 20, 1),
    ('CULLMODE', 22, 3), ('ZFUNC', 23, 4), ('ALPHAREF', 24, 0), ('ALPHAFUNC', 25, 8),
    ('DITHERENABLE', 26, 0), ('ALPHABLENDENABLE', 27, 0), ('FOGENABLE', 28, 0), ('SPECULARENABLE', 29, 0),
    ('FOGCOLOR', 34, 0), ('FOGTABLEMODE', 35, 0), ('FOGSTART', 36, f32(0.0)), ('FOGEND', 37, f32(1.0)),
    ('FOGDENSITY', 38, f32(1.0)), ('RANGEFOGENABLE', 48, 0), ('STENCILENABLE', 52, 0),
    ('STENCILFAIL', 53, 1), ('STENCILZFAIL', 54, 1), ('STENCILPASS', 55, 1), ('STENCILFUNC', 56, 8),
    ('STENCILREF', 57, 0), ('STENCILMASK', 58, 0xFFFFFFFF), ('STENCILWRITEMASK', 59, 0xFFFFFFFF),
    ('TEXTUREFACTOR', 60, 0xFFFFFFFF),
] + [('WRAP%d' % i, 128 + i, 0) for i in range(8)] + [
    ('CLIPPING', 136, 1), ('LIGHTING', 137, 1), ('AMBIENT', 139, 0), ('FOGVERTEXMODE', 140, 0),
    ('COLORVERTEX', 141, 1), ('LOCALVIEWER', 142, 1), ('NORMALIZENORMALS', 143, 0),
    ('DIFFUSEMATERIALSOURCE', 145, 1), ('SPECULARMATERIALSOURCE', 146, 2),
    ('AMBIENTMATERIALSOURCE', 147, 0), ('EMISSIVEMATERIALSOURCE', 148, 0), ('VERTEXBLEND', 151, 0),
    ('CLIPPLANEENABLE', 152, 0), ('POINTSIZE', 154, f32(1.0)), ('POINTSIZE_MIN', 155, f32(1.0)),
    ('POINTSPRITEENABLE', 156, 0), ('POINTSCALEENABLE', 157, 0), ('POINTSCALE_A', 158, f32(1.0)),
    ('POINTSCALE_B', 159, f32(0.0)), ('POINTSCALE_C', 160, f32(0.0)), ('MULTISAMPLEANTIALIAS', 161, 1),
    ('MULTISAMPLEMASK', 162, 0xFFFFFFFF), ('PATCHEDGESTYLE', 163, 0), ('DEBUGMONITORTOKEN', 165, 0),
    ('POINTSIZE_MAX', 166, f32(64.0)), ('INDEXEDVERTEXBLENDENABLE', 167, 0), ('COLORWRITEENABLE', 168, 0xF),
    ('TWEENFACTOR', 170, f32(0.0)), ('BLENDOP', 171, 1), ('POSITIONDEGREE', 172, 3), ('NORMALDEGREE', 173, 1),
    ('SCISSORTESTENABLE', 174, 0), ('SLOPESCALEDEPTHBIAS', 175, 0), ('ANTIALIASEDLINEENABLE', 176, 0),
    ('MINTESSELLATIONLEVEL', 178, f32(1.0)), ('MAXTESSELLATIONLEVEL', 179, f32(1.0)),
    ('ADAPTIVETESS_X', 180, f32(0.0)), ('ADAPTIVETESS_Y', 181, f32(0.0)), ('ADAPTIVETESS_Z', 182, f32(1.0)),
    ('ADAPTIVETESS_W', 183, f32(0.0)), ('ENABLEADAPTIVETESSELLATION', 184, 0), ('TWOSIDEDSTENCILMODE', 185, 0),
    ('CCW_STENCILFAIL', 186, 1), ('CCW_STENCILZFAIL', 187, 1), ('CCW_STENCILPASS', 188, 1),
    ('CCW_STENCILFUNC', 189, 8), ('COLORWRITEENABLE1', 190, 0xF), ('COLORWRITEENABLE2', 191, 0xF),
    ('COLORWRITEENABLE3', 192, 0xF), ('BLENDFACTOR', 193, 0xFFFFFFFF), ('SRGBWRITEENABLE', 194, 0),
    ('DEPTHBIAS', 195, 0),
] + [('WRAP%d' % i, 198 + i - 8, 0) for i in range(8, 16)] + [
    ('SEPARATEALPHABLENDENABLE', 206, 0), ('SRCBLENDALPHA', 207, 2), ('DESTBLENDALPHA', 208, 1),
    ('BLENDOPALPHA', 209, 1),
]
assert len(RENDER_STATES) == 103

# Stage 0 defaults; later stages disable COLOROP and ALPHAOP and take their
# own number as TEXCOORDINDEX.
STAGE_STATES = [
    ('COLOROP', 1, 4), ('COLORARG1', 2, 2), ('COLORARG2', 3, 1), ('ALPHAOP', 4, 2), ('ALPHAARG1', 5, 2),
    ('ALPHAARG2', 6, 1), ('BUMPENVMAT00', 7, 0), ('BUMPENVMAT01', 8, 0), ('BUMPENVMAT10', 9, 0),
    ('BUMPENVMAT11', 10, 0), ('TEXCOORDINDEX', 11, 0), ('BUMPENVLSCALE', 22, 0), ('BUMPENVLOFFSET', 23, 0),
    ('TEXTURETRANSFORMFLAGS', 24, 0), ('COLORARG0', 26, 1), ('ALPHAARG0', 27, 1), ('RESULTARG', 28, 1),
]

# Sampler states 1-13 (ADDRESSU ... DMAPOFFSET).
SAMPLER_STATES = [(1, 1), (2, 1), (3, 1), (4, 0), (5, 1), (6, 1), (7, 0), (8, 0), (9, 0), (10, 1), (11, 0),
                  (12, 0), (13, 256)]


def transcript(stages, table_fog, wbuffer_and_depth16, device=None):
    lines = []
    if device is None:
        device = {}
    for _, number, value in RENDER_STATES:
        lines.append('SetRenderState(%d, %d)' % (number, value))
        device[number] = value
    for stage in range(stages):
        for name, number, value in STAGE_STATES:
            if stage and name in ('COLOROP', 'ALPHAOP'):
                value = 1
            if name == 'TEXCOORDINDEX':
                value = stage
            lines.append('SetTextureStageState(%d, %d, %d)' % (stage, number, value))
        for number, value in SAMPLER_STATES:
            lines.append('SetSamplerState(%d, %d, %d)' % (stage, number, value))
    starting = [
        (22, 2), (8, 3), (9, 2), (27, 0), (19, 5), (20, 6), (15, 0), (25, 8), (24, 0), (23, 8), (14, 0),
        (26, 0), (29, 0), (28, 0), (35, 3 if table_fog else 0), (140, 3), (48, 0), (34, 0), (143, 1),
        (7, 2 if wbuffer_and_depth16 else 1), (141, 1),
    ]
    for number, value in starting:
        if device[number] != value:
            lines.append('SetRenderState(%d, %d)' % (number, value))
            device[number] = value
    return lines


# Property value -> device value.
BLEND = [2, 1, 3, 4, 9, 10, 5, 6, 7, 8, 11]
ALPHA_TEST = [8, 2, 3, 4, 5, 6, 7, 1]
Z_TEST = [8, 2, 3, 4, 5, 6, 7, 1]
STENCIL_FUNC = [1, 2, 3, 4, 5, 6, 7, 8]
STENCIL_ACTION = [1, 2, 3, 4, 5, 6]
CULL = [(2, 3), (2, 3), (3, 2), (1, 1)]

# The property defaults of the scene engine.
DEFAULT_SET = {
    'wireframe': 0, 'shade': 1, 'dither': 0, 'specular': 0,
    'alpha': (0xEC, 0),
    'zbuffer': (3, 3),
    'stencil': dict(enable=False, test=4, ref=0, mask=0xFFFFFFFF, fail=0, zfail=0, pass_=3, draw=0),
    'material': dict(amb=(0.5, 0.5, 0.5), diff=(0.5, 0.5, 0.5), spec=(0, 0, 0), emit=(0, 0, 0), shine=4.0, alpha=1.0),
    'fog': (0, 1.0, (0.0, 0.0, 0.0)),
}

# Every property away from its default: wireframe, flat shading, blending
# 0x0ED with the greater test at 128, a greater-or-equal test without write,
# dither, specular, an equal stencil test with zero/replace/invert on
# clockwise faces, a coloured material, range fog at depth 0.5.
SCENE_SET = {
    'wireframe': 1, 'shade': 0, 'dither': 1, 'specular': 1,
    'alpha': (0x0ED | 0x200 | (4 << 10), 128),
    'zbuffer': (1, 6),
    'stencil': dict(enable=True, test=2, ref=7, mask=0xFF, fail=1, zfail=2, pass_=5, draw=2),
    'material': dict(amb=(0.25, 0.5, 0.75), diff=(1, 0, 0), spec=(0, 1, 0), emit=(0, 0, 0.5), shine=10.0, alpha=0.5),
    'fog': (1 | (1 << 1), 0.5, (1.0, 0.5, 0.0)),
}


def pack_color(c):
    return 0xFF000000 | (int(c[0] * 255) & 0xFF) << 16 | (int(c[1] * 255) & 0xFF) << 8 | (int(c[2] * 255) & 0xFF)


def apply_properties(props, device, table_fog, use_w, fog_near, fog_far, density):
    """The calls of ApplyProperties, in its order; device holds the cache."""
    lines = []

    def rs(number, value):
        if device.get(number) != value:
            lines.append('SetRenderState(%d, %d)' % (number, value))
            device[number] = value

    rs(8, 2 if props['wireframe'] & 1 else 3)
    rs(9, 2 if props['shade'] & 1 else 1)
    flags, ref = props['alpha']
    if flags & 1:
        rs(27, 1)
        rs(19, BLEND[(flags >> 1) & 15])
        rs(20, BLEND[(flags >> 5) & 15])
    else:
        rs(27, 0)
    if flags & 0x200:
        rs(15, 1)
        rs(25, ALPHA_TEST[(flags >> 10) & 7])
        rs(24, ref)
    else:
        rs(15, 0)
    zflags, zfunc = props['zbuffer']
    if zflags & 1:
        rs(7, 2 if use_w else 1)
        rs(23, Z_TEST[zfunc])
    else:
        rs(7, 0)
    rs(14, 1 if zflags & 2 else 0)
    rs(26, props['dither'] & 1)
    rs(29, props['specular'] & 1)
    st = props['stencil']
    if st['enable']:
        rs(52, 1)
        rs(56, STENCIL_FUNC[st['test']])
        rs(57, st['ref'])
        rs(58, st['mask'])
        rs(53, STENCIL_ACTION[st['fail']])
        rs(54, STENCIL_ACTION[st['zfail']])
        rs(55, STENCIL_ACTION[st['pass_']])
    else:
        rs(52, 0)
    rs(22, CULL[st['draw']][0])
    # The changed flag after InitializeDefaults sends the first material.
    m = props['material']
    a = m['alpha']
    lines.append('SetMaterial(%s, %s, %s, %s, %g)' % tuple(
        ['%g %g %g %g' % (c[0], c[1], c[2], a) for c in (m['diff'], m['amb'], m['spec'], m['emit'])] + [m['shine']]))
    fflags, depth, color = props['fog']
    if not fflags & 1:
        rs(28, 0)
        return lines
    rs(28, 1)
    t = f32val((fog_far - fog_near) * depth)
    rs(38, f32(1.0 / t))
    rs(36, f32(fog_far - t))
    rs(37, f32(fog_far + t * (1.0 / density - 1.0)))
    function = (fflags >> 1) & 3
    if function == 0:
        if table_fog:
            rs(35, 3)
            rs(140, 0)
        rs(48, 0)
    elif function == 1:
        if table_fog:
            rs(35, 0)
            rs(140, 3)
        rs(48, 1)
    else:
        rs(28, 0)
    rs(34, pack_color(color))
    return lines


def f32val(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'tests/data/renderer'
    cases = {
        'initialize_defaults_two_stages_wbuffer.txt': (2, True, True),
        'initialize_defaults_one_stage.txt': (1, False, False),
    }
    for name, (stages, table_fog, wbuffer) in cases.items():
        with open(os.path.join(folder, name), 'w') as f:
            f.write('# InitializeDefaults: %d blend stage(s), table fog %s, W-buffer with 16-bit depth %s\n'
                    % (stages, 'on' if table_fog else 'off', 'on' if wbuffer else 'off'))
            f.write('# written by tools/device_defaults_transcript.py\n')
            for line in transcript(stages, table_fog, wbuffer):
                f.write(line + '\n')

    # ApplyProperties right after InitializeDefaults.
    device = {}
    transcript(1, False, False, device)
    with open(os.path.join(folder, 'apply_default_properties.txt'), 'w') as f:
        f.write('# ApplyProperties of the default property set after InitializeDefaults: 1 blend stage,\n')
        f.write('# table fog off, no W-buffer\n')
        f.write('# written by tools/device_defaults_transcript.py\n')
        for line in apply_properties(DEFAULT_SET, device, False, False, 0.0, 0.0, 1.0):
            f.write(line + '\n')

    device = {}
    transcript(2, True, True, device)
    with open(os.path.join(folder, 'apply_scene_properties.txt'), 'w') as f:
        f.write('# ApplyProperties of a set with every property changed after InitializeDefaults: 2 blend\n')
        f.write('# stages, table fog, W-buffer with 16-bit depth in use, fog range 100 to 300, density 0.5\n')
        f.write('# written by tools/device_defaults_transcript.py\n')
        for line in apply_properties(SCENE_SET, device, True, True, 100.0, 300.0, 0.5):
            f.write(line + '\n')


if __name__ == '__main__':
    main()
