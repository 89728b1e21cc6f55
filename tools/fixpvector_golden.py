#!/usr/bin/env python3
"""Golden vectors for the logic maths over the deterministic float.

An independent model of the binary32 step sequences of every vector,
matrix, transform, quaternion, box and rectangle routine. Each binary32 step
(add, sub, mul, div, sqrt, table sine, cosine and arc sine) comes from the
step model of fixp_golden.py; the formulas are written here step by step,
every sum evaluated left to right. Mat4Invert's hardware floats are binary32
too and use the same steps.

  fixpvector_golden.py [OUT]   writes the table (default tests/data/fixpvector_golden.txt)

Row format: a routine name, its inputs, "->", its outputs, all binary32
patterns in hex except the root count of "quadratic" (decimal). A
"quadratic" row with no real root lists only the count. Truth values are
00000000 or 00000001, integers (isqrt) two's complement.
"""
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixp_golden as fg  # noqa: E402
from fixp_golden import add, sub, mul, div, neg, fabs, eq, gt, ge, less, sqrt_ref, fsin, fcos, fasin  # noqa: E402

ZERO = 0
ONE = fg.ONE
TWO = fg.TWO
HALF = 0x3F000000
FOUR = 0x40800000
HALF_PI = fg.HALF_PI
EPSILON = 0x3727C5AC
SIGN_BIT = 0x80000000
SLERP_LINEAR = fg.from_double_bits(fg.double_bits(0.9995))


def f32(x):
    return fg.round_f32(Fraction(x))


def hex32(u):
    return '%08x' % u


# ---- matrices ---------------------------------------------------------------

def rot_x(a):
    c, s = fcos(a), fsin(a)
    return [[ONE, ZERO, ZERO], [ZERO, c, s], [ZERO, neg(s), c]]


def rot_y(a):
    c, s = fcos(a), fsin(a)
    return [[c, ZERO, neg(s)], [ZERO, ONE, ZERO], [s, ZERO, c]]


def rot_z(a):
    c, s = fcos(a), fsin(a)
    return [[c, s, ZERO], [neg(s), c, ZERO], [ZERO, ZERO, ONE]]


def mat_mul(a, b):
    # Each element accumulated from +0.
    return [[add(add(add(ZERO, mul(a[r][0], b[0][c])), mul(a[r][1], b[1][c])), mul(a[r][2], b[2][c]))
             for c in range(3)] for r in range(3)]


def mat_from_euler(a, b, c):
    return mat_mul(rot_z(a), mat_mul(rot_x(b), rot_y(c)))


# ---- quaternions ------------------------------------------------------------

def quat_from_mat(m):
    """Returns (w, x, y, z) and the branch taken: 's' or the index i."""
    s = add(add(m[0][0], m[1][1]), m[2][2])
    if gt(s, ZERO):
        r = sqrt_ref(add(s, ONE))
        w = div(r, TWO)
        f = div(HALF, r)
        x = mul(sub(m[2][1], m[1][2]), f)
        y = mul(sub(m[0][2], m[2][0]), f)
        z = mul(sub(m[1][0], m[0][1]), f)
        return (w, x, y, z), 's'
    i = 0 if ge(m[0][0], m[1][1]) else 1
    if not ge(m[i][i], m[2][2]):
        i = 2
    j = (i + 1) % 3
    k = (j + 1) % 3
    r = sqrt_ref(add(ONE, sub(sub(m[i][i], m[j][j]), m[k][k])))
    v = [0, 0, 0]
    v[i] = div(r, TWO)
    f = div(HALF, r)
    w = mul(sub(m[k][j], m[j][k]), f)
    v[j] = mul(f, add(m[i][j], m[j][i]))
    v[k] = mul(f, add(m[i][k], m[k][i]))
    return (w, v[0], v[1], v[2]), i


def quat_dot(a, b):
    return add(add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]))


def quat_normalize(q):
    inv = div(ONE, sqrt_ref(quat_dot(q, q)))
    return tuple(mul(c, inv) for c in q)


def quat_slerp(q1, q2, t):
    """Returns the quaternion and the branch: 'linear' or 'sine'."""
    d = quat_dot(q1, q2)
    if gt(d, SLERP_LINEAR):
        blend = tuple(add(a, mul(t, sub(b, a))) for a, b in zip(q1, q2))
        return quat_normalize(blend), 'linear'
    theta = sub(HALF_PI, fasin(d))
    inv = div(ONE, fsin(theta))
    q3 = tuple(mul(sub(b, mul(d, a)), inv) for a, b in zip(q1, q2))
    tt = mul(t, theta)
    ct, st = fcos(tt), fsin(tt)
    return tuple(add(mul(a, ct), mul(c, st)) for a, c in zip(q1, q3)), 'sine'


# ---- quadratic --------------------------------------------------------------

def nearly_equal(a, b):
    return less(fabs(sub(a, b)), EPSILON)


def solve_quadratic(a, b, c):
    """Returns (count, r1, r2); the roots are None when there are none."""
    if less(fabs(a), EPSILON):
        if ge(fabs(b), EPSILON):
            r = div(neg(c), b)
            return 1, r, r
        if nearly_equal(c, ZERO):
            return -1, ZERO, ZERO
        return 0, None, None
    d = sub(mul(b, b), mul(mul(a, FOUR), c))
    if less(d, ZERO):
        return 0, None, None
    s = sqrt_ref(d)
    a2 = mul(a, TWO)
    r1 = div(sub(neg(b), s), a2)
    r2 = div(add(s, neg(b)), a2)
    return (1 if nearly_equal(s, ZERO) else 2), r1, r2


# ---- the other routines -----------------------------------------------------
# Each model takes and returns lists of binary32 patterns.

EMPTY = []


def ordered_less(a, b):
    return gt(b, a)


def truth(b):
    return 1 if b else 0


def v_dot(a, b):
    return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]))


def v_length(v):
    return sqrt_ref(v_dot(v, v))


def v_scale(v, k):
    return [mul(c, k) for c in v]


def v_sub(a, b):
    return [sub(x, y) for x, y in zip(a, b)]


def v_normalize(v):
    n = v_length(v)
    if ge(EPSILON, n):
        return [ZERO] * 3, ZERO
    return v_scale(v, div(ONE, n)), n


def v_unitize(v):
    n = v_length(v)
    if ge(ZERO, n):
        return [ZERO] * 3, n
    return [div(c, n) for c in v], n


def m_vec(m, v):
    return [add(add(mul(m[r][0], v[0]), mul(m[r][1], v[1])), mul(m[r][2], v[2])) for r in range(3)]


def m_transpose(m):
    return [[m[c][r] for c in range(3)] for r in range(3)]


def flat(m):
    return [e for r in m for e in r]


def rows3(x):
    return [x[0:3], x[3:6], x[6:9]]


def orthonormalize(u, a, b):
    u, _ = v_unitize(u)
    au = v_dot(a, u)
    a = [sub(a[i], mul(au, u[i])) for i in range(3)]
    a, _ = v_unitize(a)
    ba, bu = v_dot(b, a), v_dot(b, u)
    b = [sub(b[i], add(mul(ba, a[i]), mul(bu, u[i]))) for i in range(3)]
    b, _ = v_unitize(b)
    return u, a, b


def perpendicular_axes(v):
    X, Y, Z = [ONE, ZERO, ZERO], [ZERO, ONE, ZERO], [ZERO, ZERO, ONE]
    u = list(v)
    if ge(v[1], v[0]):
        if ge(v[2], v[1]):
            a, b = X, Y
            if ge(ZERO, v_dot(v, v)):
                u = Z
        else:
            a, b = Z, X
    elif ge(v[2], v[0]):
        a, b = X, Y
    else:
        a, b = Y, Z
    _, a, b = orthonormalize(u, list(a), list(b))
    return a + b


def project(v, axis):
    s = add(add(mul(axis[1], axis[1]), mul(axis[0], axis[0])), mul(axis[2], axis[2]))
    if ordered_less(s, EPSILON):
        return list(axis)
    return v_scale(axis, div(v_dot(v, axis), s))


def cross(a, b):
    w = [sub(mul(a[1], b[2]), mul(a[2], b[1])), sub(mul(a[2], b[0]), mul(a[0], b[2])),
         sub(mul(a[0], b[1]), mul(a[1], b[0]))]
    n = v_length(w)
    if gt(n, EPSILON):
        return [div(c, n) for c in w]
    return [ZERO] * 3


def clamp2(x):
    v, top = x[0:2], x[2]
    n = sqrt_ref(add(mul(v[0], v[0]), mul(v[1], v[1])))
    if gt(n, top):
        f = div(top, n)
        v = [mul(v[0], f), mul(v[1], f)]
    return v + [n]


def rescale(x, keep):
    """The vector scaled by k / length unless keep(length, k); then the length."""
    v, k = x[0:3], x[3]
    n = v_length(v)
    if keep(n, k):
        return v + [n]
    return v_scale(v, div(k, n)) + [n]


def set_length(x):
    return rescale(x, lambda n, k: ordered_less(n, EPSILON))


def clamp_length(x):
    return rescale(x, lambda n, k: ge(k, n))


def f_clamp(x, low, high):
    if gt(low, x):
        return low
    if ge(high, x):
        return x
    return high


def f_saturate(x):
    if ordered_less(x, ZERO):
        return ZERO
    if not ge(ONE, x):
        return ONE
    return x


def f_sign(x):
    if ordered_less(x, ZERO):
        return neg(ONE)
    if not eq(x, ZERO):
        return ONE
    return ZERO


def isqrt(n):
    if n <= 0:
        return 0
    k = 4
    while k < 32 and (1 << k) < n:
        k += 2
    b = 1 << (k // 2)
    while True:
        c = (b + n // b) // 2
        if not c < b:
            return b
        b = c


def axis_angle(x):
    angle, ax = x[0], x[1:4]
    c, s = fcos(angle), fsin(angle)
    t = sub(ONE, c)
    X, Y, Z = ax
    return [add(mul(t, mul(X, X)), c), add(mul(t, mul(X, Y)), mul(s, Z)), sub(mul(t, mul(X, Z)), mul(s, Y)),
            sub(mul(t, mul(X, Y)), mul(s, Z)), add(mul(t, mul(Y, Y)), c), add(mul(t, mul(Y, Z)), mul(s, X)),
            add(mul(t, mul(X, Z)), mul(s, Y)), sub(mul(t, mul(Y, Z)), mul(s, X)), add(mul(t, mul(Z, Z)), c)]


def mat_orthonormalize(x):
    m = rows3(x)
    cols = [[m[r][c] for r in range(3)] for c in range(3)]
    c0, _ = v_normalize(cols[0])
    f10 = v_dot(cols[1], c0)
    c1, _ = v_normalize([sub(cols[1][i], mul(f10, c0[i])) for i in range(3)])
    f21, f20 = v_dot(cols[2], c1), v_dot(cols[2], c0)
    c2, _ = v_normalize([sub(cols[2][i], add(mul(f21, c1[i]), mul(f20, c0[i]))) for i in range(3)])
    return [c0[0], c1[0], c2[0], c0[1], c1[1], c2[1], c0[2], c1[2], c2[2]]


def to_axis_angle(x):
    m = rows3(x)
    angle = sub(HALF_PI, fasin(mul(sub(add(add(m[0][0], m[1][1]), m[2][2]), ONE), HALF)))
    axis = [sub(m[1][2], m[2][1]), sub(m[2][0], m[0][2]), sub(m[0][1], m[1][0])]
    n = sqrt_ref(v_dot(axis, axis))
    if gt(n, ZERO):
        return [angle] + v_scale(axis, div(ONE, n))
    if ge(ONE, angle):
        return [angle, ONE, ZERO, ZERO]
    axis = [sqrt_ref(mul(add(ONE, m[0][0]), HALF)), sqrt_ref(mul(add(ONE, m[1][1]), HALF)),
            sqrt_ref(mul(add(m[2][2], ONE), HALF))]

    def residual():
        r = v_sub(m_vec(m, axis), axis)
        return v_dot(r, r)
    if gt(residual(), ZERO):
        axis[2] = neg(axis[2])
        if gt(residual(), ZERO):
            axis[1] = neg(axis[1])
    return [angle] + axis


def mat4_invert(x):
    m = [x[4 * r:4 * r + 4] for r in range(4)]
    for k in range(4):
        p = div(ONE, m[k][k])
        for j in range(4):
            if j != k:
                m[k][j] = mul(m[k][j], p)
        for i in range(4):
            if i == k:
                continue
            for j in range(4):
                if j != k:
                    m[i][j] = sub(m[i][j], mul(m[i][k], m[k][j]))
            m[i][k] = mul(neg(m[i][k]), p)
        m[k][k] = p
    return [e for r in m for e in r] + [1]


def transform_parts(x):
    return rows3(x[0:9]), x[9:12], x[12]


def transform_mul(x):
    ar, at, asc = transform_parts(x[0:13])
    br, bt, bsc = transform_parts(x[13:26])
    r = mat_mul(ar, br)
    v = m_vec(ar, bt)
    return flat(r) + [add(at[i], mul(asc, v[i])) for i in range(3)] + [mul(bsc, asc)]


def transform_invert(x):
    ar, at, asc = transform_parts(x)
    r = m_transpose(ar)
    inv = div(ONE, asc)
    v = m_vec(r, at)
    return flat(r) + [mul(neg(inv), c) for c in v] + [inv]


def transform_point(x):
    ar, at, asc = transform_parts(x[3:16])
    v = m_vec(ar, x[0:3])
    return [add(at[i], mul(asc, v[i])) for i in range(3)]


def quat_to_mat(q):
    w, x, y, z = q
    x2, y2, z2 = mul(x, TWO), mul(y, TWO), mul(z, TWO)
    return [sub(ONE, add(mul(z2, z), mul(y2, y))), sub(mul(y2, x), mul(z2, w)), add(mul(z2, x), mul(y2, w)),
            add(mul(y2, x), mul(z2, w)), sub(ONE, add(mul(z2, z), mul(x2, x))), sub(mul(z2, y), mul(x2, w)),
            sub(mul(z2, x), mul(y2, w)), add(mul(z2, y), mul(x2, w)), sub(ONE, add(mul(y2, y), mul(x2, x)))]


def box_extend(x):
    box, p = list(x[0:6]), x[6:9]
    for i in range(3):
        if ordered_less(p[i], box[2 * i]):
            box[2 * i] = p[i]
        if gt(p[i], box[2 * i + 1]):
            box[2 * i + 1] = p[i]
    return box


def rect_overlaps(x):
    a, b = x[0:4], x[4:8]
    for r in (a, b):
        if ge(r[0], r[2]) or ge(r[1], r[3]):  # right <= left or bottom <= top
            return [0]
    return [truth(ge(a[2], b[0]) and ge(b[2], a[0]) and ge(a[3], b[1]) and ge(b[3], a[1]))]


# name: (input count, model)
ROUTINES = {
    'vadd': (6, lambda x: [add(a, b) for a, b in zip(x[0:3], x[3:6])]),
    'vsub': (6, lambda x: v_sub(x[0:3], x[3:6])),
    'vscale': (4, lambda x: v_scale(x[0:3], x[3])),
    'vmul': (4, lambda x: v_scale(x[0:3], x[3])),
    'vdiv': (4, lambda x: [div(c, x[3]) for c in x[0:3]]),
    'vnegate': (3, lambda x: [neg(c) for c in x]),
    'vswap': (6, lambda x: x[3:6] + x[0:3]),
    'vdot': (6, lambda x: [v_dot(x[0:3], x[3:6])]),
    'vsqrlength': (3, lambda x: [v_dot(x, x)]),
    'vlength': (3, lambda x: [v_length(x)]),
    'vnormalize': (3, lambda x: (lambda r: r[0] + [r[1]])(v_normalize(x))),
    'vunitize': (3, lambda x: (lambda r: r[0] + [r[1]])(v_unitize(x))),
    'vnotequal': (6, lambda x: [truth(any(not eq(a, b) for a, b in zip(x[0:3], x[3:6])))]),
    'v2clamplength': (3, clamp2),
    'vsetlength': (4, set_length),
    'vclamplength': (4, clamp_length),
    'vcross': (6, lambda x: cross(x[0:3], x[3:6])),
    'vproject': (6, lambda x: project(x[0:3], x[3:6])),
    'vremove': (6, lambda x: v_sub(x[0:3], project(x[0:3], x[3:6]))),
    'vscaled': (4, lambda x: v_scale(x[0:3], x[3])),
    'vorthonormalize': (9, lambda x: sum(orthonormalize(x[0:3], x[3:6], x[6:9]), [])),
    'vperpendicular': (3, perpendicular_axes),
    'clamp': (3, lambda x: [f_clamp(*x)]),
    'saturate': (1, lambda x: [f_saturate(x[0])]),
    'min': (2, lambda x: [x[0] if gt(x[1], x[0]) else x[1]]),
    'sign': (1, lambda x: [f_sign(x[0])]),
    'nearlyequal': (2, lambda x: [truth(ordered_less(fabs(sub(x[0], x[1])), EPSILON))]),
    'isqrt': (1, lambda x: [isqrt(x[0] - (1 << 32) if x[0] & SIGN_BIT else x[0])]),
    'm3copy': (9, lambda x: list(x)),
    'm3transpose': (9, lambda x: flat(m_transpose(rows3(x)))),
    'm3equal': (18, lambda x: [truth(all(eq(a, b) for a, b in zip(x[0:9], x[9:18])))]),
    'm3mul': (18, lambda x: flat(mat_mul(rows3(x[0:9]), rows3(x[9:18])))),
    'm3mulvec': (12, lambda x: m_vec(rows3(x[0:9]), x[9:12])),
    'rotx': (1, lambda x: flat(rot_x(x[0]))),
    'roty': (1, lambda x: flat(rot_y(x[0]))),
    'rotz': (1, lambda x: flat(rot_z(x[0]))),
    'axisangle': (4, axis_angle),
    'm3orthonormalize': (9, mat_orthonormalize),
    'toaxisangle': (9, to_axis_angle),
    'm4invert': (16, mat4_invert),
    'tcopy': (13, lambda x: list(x)),
    'tmul': (26, transform_mul),
    'tinvert': (13, transform_invert),
    'tpoint': (16, transform_point),
    'qnegate': (4, lambda x: [neg(c) for c in x]),
    'qdot': (8, lambda x: [quat_dot(x[0:4], x[4:8])]),
    'qlength': (4, lambda x: [sqrt_ref(quat_dot(x, x))]),
    'qnormalize': (4, lambda x: list(quat_normalize(x))),
    'qtomat': (4, quat_to_mat),
    'boxextend': (9, box_extend),
    'rectoverlaps': (8, rect_overlaps),
}


def routine_inputs(rng):
    """The input lists of every routine: specials first, then random cases."""
    def r(lo, hi):
        return f32(rng.uniform(lo, hi))

    def vec(lo=-10, hi=10):
        return [r(lo, hi) for _ in range(3)]

    def unit():
        v = [rng.gauss(0, 1) for _ in range(3)]
        n = math.sqrt(sum(c * c for c in v))
        return [f32(c / n) for c in v]

    def rotation():
        return flat(mat_from_euler(r(-7, 7), r(-7, 7), r(-7, 7)))

    def transform():
        return rotation() + vec(-100, 100) + [r(0.1, 4)]

    NAN = 0x7FC00000
    tiny = f32(1e-6)
    eps_vec = [ZERO, ZERO, EPSILON]
    cases = {}
    for name in ('vadd', 'vsub', 'vdot', 'vnotequal', 'vcross', 'vproject', 'vremove'):
        cases[name] = [vec() + vec() for _ in range(25)]
    cases['vnotequal'] += [[ONE, TWO, ZERO] * 2, [ZERO, ONE, TWO, 0x80000000, ONE, TWO], [NAN, ONE, ONE, NAN, ONE, ONE]]
    cases['vcross'] += [[ONE, ZERO, ZERO, ZERO, ONE, ZERO], [ONE, TWO, ZERO, TWO, FOUR, ZERO],
                        [tiny, ZERO, ZERO, ZERO, tiny, ZERO]]
    cases['vproject'] += [vec() + [ZERO, ZERO, tiny], vec() + [ZERO, f32(0.003), ZERO], vec() + [ZERO, ZERO, ZERO]]
    cases['vremove'] += [vec() + [ZERO, ZERO, tiny]]
    for name in ('vscale', 'vmul', 'vdiv', 'vscaled'):
        cases[name] = [vec() + [r(-5, 5)] for _ in range(15)] + [vec() + [ZERO], vec() + [0x80000000]]
    cases['vnegate'] = [vec() for _ in range(10)] + [[ZERO, 0x80000000, NAN]]
    cases['vswap'] = [vec() + vec() for _ in range(5)]
    for name in ('vsqrlength', 'vlength', 'vnormalize', 'vunitize'):
        cases[name] = [vec() for _ in range(25)] + [[ZERO, ZERO, tiny], eps_vec, [ZERO] * 3,
                                                     [f32(-3), f32(4), ZERO], [f32(1e19), f32(1e19), ZERO]]
    cases['v2clamplength'] = [[r(-10, 10), r(-10, 10), r(0, 10)] for _ in range(25)] + \
        [[f32(3), f32(4), f32(5)], [f32(3), f32(4), f32(4.9)], [ZERO, ZERO, ZERO]]
    for name in ('vsetlength', 'vclamplength'):
        cases[name] = [vec() + [r(0, 10)] for _ in range(25)] + \
            [[ZERO, ZERO, tiny, ONE], eps_vec + [ONE], [f32(3), f32(4), ZERO, f32(5)], [ZERO] * 3 + [ONE]]
    cases['vorthonormalize'] = [vec() + vec() + vec() for _ in range(25)] + \
        [[ONE, ZERO, ZERO, ONE, ZERO, ZERO, ZERO, ONE, ZERO]]
    cases['vperpendicular'] = [vec() for _ in range(20)] + [unit() for _ in range(10)] + \
        [[ZERO] * 3, [ONE, ZERO, ZERO], [ZERO, ONE, ZERO], [ZERO, ZERO, ONE], [neg(ONE), ZERO, ZERO],
         [ONE, ONE, ONE], [ZERO, ZERO, neg(ONE)]]
    cases['clamp'] = [[r(-10, 10), r(-5, 0), r(0, 5)] for _ in range(15)] + \
        [[NAN, ZERO, ONE], [ONE, NAN, TWO], [ONE, ZERO, NAN], [ZERO, ZERO, ZERO], [TWO, ONE, ZERO]]
    cases['saturate'] = [[r(-2, 2)] for _ in range(10)] + [[c] for c in (ZERO, 0x80000000, ONE, 0x3F800001, NAN, 0xFFC00000)]
    cases['min'] = [[r(-5, 5), r(-5, 5)] for _ in range(10)] + [[NAN, ONE], [ONE, NAN], [ZERO, 0x80000000], [0x80000000, ZERO]]
    cases['sign'] = [[r(-2, 2)] for _ in range(6)] + [[c] for c in (ZERO, 0x80000000, NAN, 0xFFC00000, 1, 0x80000001)]
    cases['nearlyequal'] = [[r(-1, 1), r(-1, 1)] for _ in range(6)] + \
        [[ONE, add(ONE, f32(9e-6))], [ONE, add(ONE, EPSILON)], [ONE, sub(ONE, f32(1.1e-5))], [NAN, NAN], [ZERO, 0x80000000]]
    cases['isqrt'] = [[n & 0xFFFFFFFF] for n in [0, 1, 2, 3, 4, 15, 16, 17, 24, 25, 26, 99, 100, -1, -100, 65535, 65536,
                                                 2 ** 30, 2 ** 31 - 1, 2 ** 31 - 2, 46340 ** 2, 46340 ** 2 - 1]] + \
        [[rng.randint(0, 2 ** 31 - 1)] for _ in range(20)]
    cases['m3copy'] = [rotation()]
    cases['m3transpose'] = [rotation() for _ in range(3)]
    m = rotation()
    cases['m3equal'] = [m + m, m + m[:8] + [neg(m[8])], [ZERO] * 9 + [0x80000000] * 9, [NAN] + [ZERO] * 8 + [NAN] + [ZERO] * 8]
    cases['m3mul'] = [[r(-3, 3) for _ in range(18)] for _ in range(20)] + [rotation() + rotation() for _ in range(10)] + \
        [[0x80000000] + [ZERO] * 8 + [ONE] + [ZERO] * 8]
    cases['m3mulvec'] = [rotation() + vec() for _ in range(20)] + [[r(-3, 3) for _ in range(12)] for _ in range(10)]
    specials = [ZERO, 0x80000000, fg.PI, HALF_PI, neg(HALF_PI), f32(-0.001), f32(0.001), f32(1e-5)]
    for name in ('rotx', 'roty', 'rotz'):
        cases[name] = [[a] for a in specials] + [[r(-7, 7)] for _ in range(15)]
    cases['axisangle'] = [[r(-7, 7)] + unit() for _ in range(25)] + [[a, ZERO, ZERO, ONE] for a in specials]
    cases['m3orthonormalize'] = [[c for c in rotation()] for _ in range(5)] + \
        [[r(-3, 3) for _ in range(9)] for _ in range(20)] + [[ZERO] * 9, [ONE, ONE, ZERO, ZERO, ONE, ZERO, ZERO, ZERO, ONE]]
    cases['toaxisangle'] = [flat(axis_angle_rows(r(0.1, 3), unit())) for _ in range(20)] + \
        [flat(mat_from_euler(a, b, c)) for a, b, c in [(fg.PI, ZERO, ZERO), (ZERO, fg.PI, ZERO), (ZERO, ZERO, fg.PI),
                                                      (ZERO, ZERO, ZERO), (f32(0.5), ZERO, ZERO)]] + \
        [[neg(ONE), ZERO, ZERO, ZERO, neg(ONE), ZERO, ZERO, ZERO, ONE], [ONE, ZERO, ZERO, ZERO, ONE, ZERO, ZERO, ZERO, ONE],
         [ZERO, ONE, ZERO, ONE, ZERO, ZERO, ZERO, ZERO, neg(ONE)], [neg(ONE), ZERO, ZERO, ZERO, ZERO, ONE, ZERO, ONE, ZERO]]
    cases['m4invert'] = []
    for _ in range(20):  # diagonally dominant: no zero pivot
        x = [r(-1, 1) for _ in range(16)]
        for i in range(4):
            x[5 * i] = add(x[5 * i], f32(rng.choice([-5, 5])))
        cases['m4invert'].append(x)
    cases['m4invert'].append([ONE, ZERO, ZERO, ZERO, ZERO, TWO, ZERO, ZERO, ZERO, ZERO, FOUR, ZERO, f32(3), f32(-2), ONE, ONE])
    cases['tcopy'] = [transform()]
    cases['tmul'] = [transform() + transform() for _ in range(25)]
    cases['tinvert'] = [transform() for _ in range(25)] + [rotation() + vec() + [ZERO]]
    cases['tpoint'] = [vec(-100, 100) + transform() for _ in range(25)]
    quats = [list(unit_quat(rng)) for _ in range(20)] + [[r(-2, 2) for _ in range(4)] for _ in range(10)]
    cases['qnegate'] = quats[:5] + [[ZERO, 0x80000000, NAN, ONE]]
    cases['qdot'] = [a + b for a, b in zip(quats, quats[1:] + quats[:1])]
    cases['qlength'] = quats + [[ZERO] * 4]
    cases['qnormalize'] = quats + [[ZERO] * 4]
    cases['qtomat'] = quats + [[ONE, ZERO, ZERO, ZERO], [ZERO, ONE, ZERO, ZERO]]
    box = [f32(-1), ONE, f32(-2), TWO, f32(-3), f32(3)]
    cases['boxextend'] = [box + vec(-5, 5) for _ in range(20)] + \
        [box + [NAN, NAN, NAN], box + [f32(-1), ONE, ZERO], [ZERO] * 6 + [0x80000000] * 3]
    rect = [ZERO, ZERO, ONE, ONE]
    cases['rectoverlaps'] = [[r(-2, 2), r(-2, 2), r(-2, 4), r(-2, 4), r(-2, 2), r(-2, 2), r(-2, 4), r(-2, 4)]
                             for _ in range(25)] + \
        [rect + [ONE, ONE, TWO, TWO], [ZERO, ZERO, ZERO, ONE] + rect, rect + [ZERO, ONE, ONE, TWO],
         rect + [f32(1.001), ZERO, TWO, ONE], rect + [ZERO, ZERO, ONE, ZERO], rect + [NAN, ZERO, ONE, ONE]]
    return cases


def axis_angle_rows(angle, axis):
    return rows3(axis_angle([angle] + axis))


# ---- inputs -----------------------------------------------------------------

def unit_quat(rng):
    v = [rng.gauss(0, 1) for _ in range(4)]
    n = math.sqrt(sum(x * x for x in v))
    return tuple(f32(x / n) for x in v)


def main():
    fg.Q = fg.build_table()
    out_path = sys.argv[1] if len(sys.argv) > 1 else 'tests/data/fixpvector_golden.txt'
    rng = random.Random(20261215)
    rows = []

    pi = fg.PI
    angles = [(ZERO, ZERO, ZERO), (pi, ZERO, ZERO), (ZERO, HALF_PI, ZERO), (ZERO, ZERO, neg(HALF_PI)),
              (0x80000000, 0x80000000, 0x80000000), (pi, pi, pi)]
    angles += [tuple(f32(rng.uniform(-7, 7)) for _ in range(3)) for _ in range(80)]
    matrices = []
    for a, b, c in angles:
        m = mat_from_euler(a, b, c)
        matrices.append(m)
        rows.append('euler %s %s %s -> %s' % (hex32(a), hex32(b), hex32(c),
                                              ' '.join(hex32(e) for r in m for e in r)))

    # Half turns about each axis reach each branch of the trace test.
    for a, b, c in [(pi, ZERO, ZERO), (ZERO, pi, ZERO), (ZERO, ZERO, pi)]:
        matrices.append(mat_from_euler(a, b, c))
    for _ in range(40):
        axis = rng.randrange(3)
        near = [f32(rng.uniform(-0.3, 0.3)) for _ in range(3)]
        near[axis] = f32(math.pi + rng.uniform(-0.4, 0.4))
        matrices.append(mat_from_euler(*near))
    branches = set()
    for m in matrices:
        q, branch = quat_from_mat(m)
        branches.add(branch)
        rows.append('quatfrommat %s -> %s' % (' '.join(hex32(e) for r in m for e in r),
                                              ' '.join(hex32(c) for c in q)))
    assert branches == {'s', 0, 1, 2}, branches

    pairs = []
    for _ in range(60):
        pairs.append((unit_quat(rng), unit_quat(rng)))
    for _ in range(30):  # nearly equal: the linear blend
        q1 = unit_quat(rng)
        q2 = tuple(f32(fg.f32_double(c) + rng.uniform(-0.01, 0.01)) for c in q1)
        pairs.append((q1, q2))
    same = unit_quat(rng)
    pairs.append((same, same))
    slerp_branches = set()
    for q1, q2 in pairs:
        for t in (ZERO, ONE, f32(rng.uniform(0, 1))):
            q, branch = quat_slerp(q1, q2, t)
            slerp_branches.add(branch)
            rows.append('slerp %s %s %s -> %s' % (' '.join(hex32(c) for c in q1), ' '.join(hex32(c) for c in q2),
                                                  hex32(t), ' '.join(hex32(c) for c in q)))
    assert slerp_branches == {'linear', 'sine'}, slerp_branches

    cases = [(ZERO, ZERO, ZERO), (ZERO, TWO, f32(-4)), (ONE, ZERO, f32(-4)), (ONE, ZERO, ONE),
             (ONE, TWO, ONE), (ZERO, ZERO, ONE), (ZERO, ZERO, f32(1e-6)), (f32(1e-6), ONE, TWO),
             (f32(1e-6), f32(1e-6), f32(1e-7)), (f32(-3), f32(6), f32(-3)), (0x80000000, f32(-5), f32(10))]
    for _ in range(60):
        cases.append(tuple(f32(rng.uniform(-50, 50)) for _ in range(3)))
    for _ in range(20):  # a near zero
        cases.append((f32(rng.uniform(-2e-5, 2e-5)), f32(rng.uniform(-10, 10)), f32(rng.uniform(-10, 10))))
    for _ in range(20):  # double roots, up to rounding
        r, k = rng.uniform(-10, 10), rng.uniform(0.1, 5)
        cases.append((f32(k), f32(-2 * k * r), f32(k * r * r)))
    counts = set()
    for a, b, c in cases:
        n, r1, r2 = solve_quadratic(a, b, c)
        counts.add(n)
        outs = '%d' % n if r1 is None else '%d %s %s' % (n, hex32(r1), hex32(r2))
        rows.append('quadratic %s %s %s -> %s' % (hex32(a), hex32(b), hex32(c), outs))
    assert counts == {-1, 0, 1, 2}, counts

    # The other routines draw from a generator of their own, so that the rows
    # above stay as they are.
    cases = routine_inputs(random.Random(20261216))
    assert set(cases) == set(ROUTINES), set(ROUTINES) ^ set(cases)
    for name in sorted(ROUTINES):
        count, model = ROUTINES[name]
        for x in cases[name]:
            assert len(x) == count, (name, x)
            rows.append('%s %s -> %s' % (name, ' '.join(hex32(c) for c in x), ' '.join(hex32(c & 0xFFFFFFFF)
                                                                                    for c in model(list(x)))))

    with open(out_path, 'w') as f:
        f.write('# Logic-maths golden vectors, written by tools/fixpvector_golden.py.\n')
        for r in rows:
            f.write(r + '\n')
    print('%d rows to %s' % (len(rows), out_path))


if __name__ == '__main__':
    main()
