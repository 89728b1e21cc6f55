#!/usr/bin/env python3
"""Golden vectors for the logic maths over the deterministic float.

An independent model of the binary32 step sequences of Mat3FromEuler,
QuatFromMat3, QuatSlerp and SolveQuadratic. Each binary32 step (add, sub,
mul, div, sqrt, table sine, cosine and arc sine) comes from the step model
of fixp_golden.py; the formulas are written here step by step, every sum
evaluated left to right.

  fixpvector_golden.py [OUT]   writes the table (default tests/data/fixpvector_golden.txt)

Row format: a routine name, its inputs, "->", its outputs, all binary32
patterns in hex except the root count of "quadratic" (decimal). A
"quadratic" row with no real root lists only the count.
"""
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixp_golden as fg  # noqa: E402
from fixp_golden import add, sub, mul, div, neg, fabs, gt, ge, less, sqrt_ref, fsin, fcos, fasin  # noqa: E402

ZERO = 0
ONE = fg.ONE
TWO = fg.TWO
HALF = 0x3F000000
FOUR = 0x40800000
HALF_PI = fg.HALF_PI
EPSILON = 0x3727C5AC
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

    with open(out_path, 'w') as f:
        f.write('# Logic-maths golden vectors, written by tools/fixpvector_golden.py.\n')
        for r in rows:
            f.write(r + '\n')
    print('%d rows to %s' % (len(rows), out_path))


if __name__ == '__main__':
    main()
