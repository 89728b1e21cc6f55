#!/usr/bin/env python3
"""Expected results of the broadphase shape tests, in double precision.

Rebuilds the cases of tests/scene/CQBroadphaseShapeTest.cpp (same generator,
same order of draws) and answers them from plain geometry: signed distances,
separating face axes, slab and root intervals. Writes
tests/data/broadphase/shape_golden.txt (or the path given), one line per case:

  classA classB hits contains bounds(6) centre(3) radius segment entry exit sweep

hits is two characters (a against b, b against a) and contains one, each 1, 0
or ? (? when the answer lies within 1e-4 of flipping, where the float result
may go either way). Numbers prefixed with '=' are exact binary32 values, to be
matched bit for bit; the others are compared within a tolerance. '-' marks a
value the case does not check.
"""
import math
import struct
import sys

MARGIN = 1e-4
EPS = 1e-5


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Rand15:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def coord(self):
        return (self.next() % 64 - 32) / 16.0

    def point(self):
        x = self.coord()
        y = self.coord()
        z = self.coord()
        return (x, y, z)


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    return math.sqrt(dot(a, a))


def unit(a):
    n = norm(a)
    return mul(a, 1.0 / n)


class Box:
    """origin + u e1 + v e2 + w e3; the edges are orthogonal or zero."""

    def __init__(self, name, origin, e1, e2, e3):
        self.name = name
        self.o = origin
        self.e = [e1, e2, e3]
        self.ext = [norm(e) for e in self.e]
        axes = [None, None, None]
        for i in range(3):
            if self.ext[i] > EPS:
                axes[i] = unit(self.e[i])
        for i in range(3):
            if axes[i] is None:
                # A flat box: the normal of its two other edges.
                axes[i] = unit(cross(axes[(i + 1) % 3], axes[(i + 2) % 3]))
                self.ext[i] = 0.0
        self.u = axes

    def local(self, p):
        w = sub(p, self.o)
        return [dot(w, a) for a in self.u]

    def signed_distance(self, p):
        c = self.local(p)
        out = [c[i] - min(max(c[i], 0.0), self.ext[i]) for i in range(3)]
        d = math.sqrt(sum(x * x for x in out))
        if d > 0:
            return d
        return -min(min(c[i], self.ext[i] - c[i]) for i in range(3))

    def corners(self):
        e1, e2, e3 = self.e
        return [add(self.o, c) for c in [(0, 0, 0), e1, e2, e3, add(e1, e3), add(e2, e3), add(e1, e2),
                                         add(add(e1, e2), e3)]]

    def bounds(self):
        cs = self.corners()
        return [min(c[i] for c in cs) for i in range(3)], [max(c[i] for c in cs) for i in range(3)]

    def bounding_sphere(self):
        half = mul(add(add(self.e[0], self.e[1]), self.e[2]), 0.5)
        return add(self.o, half), norm(half)

    def line_interval(self, s, d):
        """Parameters of the infinite line s + t d inside the box (slabs)."""
        ls = self.local(s)
        ld = [dot(d, a) for a in self.u]
        t0, t1 = -math.inf, math.inf
        for i in range(3):
            if abs(ld[i]) < 1e-12:
                continue
            a = (0.0 - ls[i]) / ld[i]
            b = (self.ext[i] - ls[i]) / ld[i]
            t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
        return t0, t1


class AAB(Box):
    def __init__(self, lo, hi):
        Box.__init__(self, 'CQSAAB', lo, (hi[0] - lo[0], 0, 0), (0, hi[1] - lo[1], 0), (0, 0, hi[2] - lo[2]))
        self.lo, self.hi = lo, hi

    def bounds(self):
        return list(self.lo), list(self.hi)

    def bounding_sphere(self):
        return mul(add(self.lo, self.hi), 0.5), norm(sub(self.hi, self.lo)) * 0.5


class Sphere:
    name = 'CQSSphere'

    def __init__(self, c, r):
        self.c, self.r = c, r

    def signed_distance(self, p):
        return norm(sub(p, self.c)) - self.r

    def bounds(self):
        return [x - self.r for x in self.c], [x + self.r for x in self.c]

    def bounding_sphere(self):
        return self.c, self.r


def point_segment(p, a, b):
    d = sub(b, a)
    dd = dot(d, d)
    t = 0.0 if dd == 0 else min(max(dot(sub(p, a), d) / dd, 0.0), 1.0)
    return norm(sub(p, add(a, mul(d, t))))


class Capsule:
    name = 'CQSCapsule'

    def __init__(self, p0, p1, r):
        self.p0, self.p1, self.r = p0, p1, r

    def signed_distance(self, p):
        return point_segment(p, self.p0, self.p1) - self.r

    def bounds(self):
        return ([min(self.p0[i], self.p1[i]) - self.r for i in range(3)],
                [max(self.p0[i], self.p1[i]) + self.r for i in range(3)])

    def bounding_sphere(self):
        return mul(add(self.p0, self.p1), 0.5), norm(sub(self.p1, self.p0)) * 0.5 + self.r


def minimise(f, lo, hi, steps=200):
    """Minimum of a convex function on [lo, hi] by golden-section search."""
    g = (math.sqrt(5) - 1) / 2
    a, b = lo, hi
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = f(c), f(d)
    for _ in range(steps):
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = f(d)
    t = (a + b) / 2
    best = min((f(lo), lo), (f(hi), hi), (f(t), t))
    return best[0], best[1]


def segment_margin(shape, s, e):
    """Smallest signed distance of the segment to the solid (<= 0: they meet)."""
    return minimise(lambda t: shape.signed_distance(add(s, mul(sub(e, s), t))), 0.0, 1.0)[0]


def face_axes(shape):
    return shape.u


def sat_gap(a, b):
    gap = -math.inf
    for axis in face_axes(a) + face_axes(b):
        pa = [dot(c, axis) for c in a.corners()]
        pb = [dot(c, axis) for c in b.corners()]
        gap = max(gap, min(pb) - max(pa), min(pa) - max(pb))
    return gap


def intersect_margin(a, b):
    if isinstance(a, Capsule):
        return segment_margin(b, a.p0, a.p1) - a.r
    if isinstance(b, Capsule):
        return segment_margin(a, b.p0, b.p1) - b.r
    if isinstance(a, Sphere):
        return b.signed_distance(a.c) - a.r
    if isinstance(b, Sphere):
        return a.signed_distance(b.c) - b.r
    return sat_gap(a, b)


def flag(margin):
    if abs(margin) < MARGIN:
        return '?'
    return '1' if margin < 0 else '0'


def line_interval(shape, s, d):
    """Parameters of the infinite line s + t d inside the solid."""
    if isinstance(shape, Box):
        return shape.line_interval(s, d)
    if isinstance(shape, Sphere):
        w = sub(s, shape.c)
        a, b, k = dot(d, d), 2 * dot(w, d), dot(w, w) - shape.r * shape.r
        disc = b * b - 4 * a * k
        if disc < 0:
            return math.inf, -math.inf
        q = math.sqrt(disc)
        return (-b - q) / (2 * a), (-b + q) / (2 * a)
    f = lambda t: shape.signed_distance(add(s, mul(d, t)))
    span = 100.0 / norm(d)
    fmin, tmin = minimise(f, -span, span, 300)
    if fmin > 0:
        return math.inf, -math.inf

    def edge(inside, outside):
        for _ in range(200):
            mid = (inside + outside) / 2
            if f(mid) <= 0:
                inside = mid
            else:
                outside = mid
        return inside

    return edge(tmin, -span), edge(tmin, span)


def solve_quadratic(a, b, c):
    disc = b * b - 4 * a * c
    if disc < 0:
        return None
    q = math.sqrt(disc)
    return (-b - q) / (2 * a), (-b + q) / (2 * a), disc


def sweep(a, b, to, frm):
    """Bounding-sphere sweep of a along to - frm against b; value, clear."""
    m = sub(to, frm)
    if dot(m, m) < EPS * EPS:
        mg = intersect_margin(a, b)
        return (0.0 if mg <= 0 else -1.0), abs(mg) >= MARGIN
    c1, r1 = a.bounding_sphere()
    c2, r2 = b.bounding_sphere()
    u = sub(frm, to)
    L = norm(u)
    u = mul(u, 1 / L)
    R = r1 + r2
    w = sub(c2, c1)
    roots = solve_quadratic(1.0, dot(u, mul(w, 2)), dot(w, w) - R * R)
    if roots is None:
        return -1.0, True
    t1, t2, disc = roots
    clear = disc > MARGIN and abs(t2) > MARGIN and abs(t1 - L) > MARGIN
    if t2 < 0 or t1 > L:
        return -1.0, clear
    return max(t1, 0.0) / L, clear


def make_shape(rnd):
    p = rnd.point()
    s = (rnd.next() % 64 + 1) / 16.0
    kind = rnd.next() % 5
    if kind == 0:
        return AAB(p, (p[0] + s, p[1] + s * 0.5, p[2] + s * 2))
    if kind == 1:
        return Sphere(p, s)
    if kind == 2:
        angle = f32((rnd.next() % 64) / 10.0)
        c, sn = math.cos(angle), math.sin(angle)
        return Box('CQSBox', p, (c * s, -sn * s, 0.0), (sn * 2 * s, c * 2 * s, 0.0), (0.0, 0.0, s))
    if kind == 3:
        return Capsule(p, rnd.point(), s * 0.5)
    if rnd.next() & 1:
        return Box('CQSBox', p, (s, 0.0, 0.0), (0.0, s, 0.0), (0.0, 0.0, 0.0))
    return Capsule(p, p, s)


def exactly(shape):
    """Whether bounds and centre are exact binary32 sums of the inputs."""
    return not (shape.name == 'CQSBox' and shape.e[2] != (0.0, 0.0, 0.0))


def num(x, exact):
    if exact and f32(x) == x:
        return '=%.9g' % x
    return '%.9g' % x


def case_line(rnd):
    a = make_shape(rnd)
    b = make_shape(rnd)
    q = rnd.point()
    s0 = rnd.point()
    s1 = rnd.point()
    fields = [a.name, b.name,
              flag(intersect_margin(a, b)) + flag(intersect_margin(b, a)) + flag(a.signed_distance(q))]
    lo, hi = a.bounds()
    centre, radius = a.bounding_sphere()
    ex = exactly(a)
    fields += [num(x, ex) for x in lo + hi]
    fields += [num(x, ex) for x in centre]
    fields.append(num(radius, False))
    if s0 == s1:
        fields += [flag(a.signed_distance(s0)), '-', '-']
    else:
        margin = segment_margin(a, s0, s1)
        fields.append(flag(margin))
        if margin < -MARGIN:
            t0, t1 = line_interval(a, s0, sub(s1, s0))
            fields += [num(t0, False), num(t1, False)]
        else:
            fields += ['-', '-']
    value, clear = sweep(a, b, s1, s0)
    fields.append(num(value, False) if clear else '-')
    return ' '.join(fields)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'tests/data/broadphase/shape_golden.txt'
    rnd = Rand15(20261215)
    lines = [case_line(rnd) for _ in range(400)]
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
