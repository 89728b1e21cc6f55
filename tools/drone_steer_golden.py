#!/usr/bin/env python3
"""Expected repair-drone steering vectors, every step rounded to binary32.

Written apart from the game code: it follows the steering formulas (keep
distance, circle, separate, hover) with each operation rounded through
struct, so the C++ tests can compare bit-near results.
Run: python3 tools/drone_steer_golden.py
"""
import math
import struct


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def add(a, b): return f(a + b)
def sub(a, b): return f(a - b)
def mul(a, b): return f(a * b)
def div(a, b): return f(a / b)


def length(v):
    return f(math.sqrt(add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]))))


def set_length(v, target):
    l = length(v)
    if l <= f(1e-5):
        return v
    k = div(target, l)
    return [mul(c, k) for c in v]


def normalize(v):
    l = length(v)
    if l <= f(1e-5):
        return [0.0, 0.0, 0.0]
    k = div(1.0, l)
    return [mul(c, k) for c in v]


def remap(x, x0, x1, y0, y1):
    return add(y0, div(mul(sub(y1, y0), sub(x, x0)), sub(x1, x0)))


def keep_distance(p, t, r, vmin, vmax):
    d = [sub(a, b) for a, b in zip(p, t)]
    if length(d) == 0:
        d = [1.0, 0.0, 0.0]
    l = length(d)
    r2 = mul(2, r)
    if l < r:
        return set_length(d, remap(l, 0, r, vmin, 0))
    back = [mul(c, -1.0) for c in d]
    if l < r2:
        return set_length(back, remap(l, r, r2, 0, vmin))
    r3 = mul(3, r)
    l = min(l, r3)
    return set_length(back, remap(l, r2, r3, vmin, vmax))


def circle(p, t, phase, vmin, vmax):
    n = normalize([sub(a, b) for a, b in zip(p, t)])
    u = [-n[1], n[0], 0.0]
    if phase > 0.5:
        u = [-u[0], -u[1], u[2]]
    return set_length(u, div(add(vmin, mul(sub(vmax, vmin), f(phase))), 2))


def random_range(lo, hi, draw):
    frac = div(f(draw % 1000001), 1000000.0)
    return add(lo, mul(frac, sub(hi, lo)))


def separate_same_spot(p, draw_x, draw_y, r, vmin, vmax):
    q = [add(p[0], random_range(50, 100, draw_x)), add(p[1], random_range(50, 100, draw_y)), p[2]]
    e = [sub(a, b) for a, b in zip(q, p)]
    le = length(e)
    r2 = mul(2, r)
    w = remap(le, 0, r2, 1, 0)
    inv = div(1.0, le)
    direction = [sub(0.0, mul(c, inv)) for c in e]
    avg = [mul(c, div(1.0, 1.0)) for c in direction]
    return set_length(avg, add(vmin, mul(div(w, 1.0), sub(vmax, vmin))))


def hover(z, g, alt, vmin, vmax):
    if alt == 0 or z == add(g, alt):
        return 0.0
    low = add(g, mul(f(0.8), alt))
    high = add(g, mul(f(1.2), alt))
    if z > high:
        high2 = mul(2, high)
        return -(vmax if z > high2 else remap(z, high, high2, vmin, vmax))
    if z < low:
        return vmax if z < 0 else remap(z, 0, low, vmax, vmin)
    s0 = remap(z, low, high, 1, -1)
    off = abs(sub(z, div(add(low, high), 2)))
    return set_length([0.0, 0.0, s0], remap(off, 0, div(sub(high, low), 2), 0, vmin))[2]


if __name__ == '__main__':
    r, vmin, vmax = 300.0, 50.0, 200.0
    t = [1000.0, 1000.0, 0.0]
    for off in ([100.0, 50.0], [450.0, 0.0], [650.0, 200.0], [1500.0, 0.0]):
        p = [add(t[0], off[0]), add(t[1], off[1]), 0.0]
        print('keep', off, ['%.9g' % c for c in keep_distance(p, t, r, vmin, vmax)])
    for phase in (0.2, 0.7):
        p = [1300.0, 1400.0, 0.0]
        print('circle', phase, ['%.9g' % c for c in circle(p, t, phase, vmin, vmax)])
    print('separate', ['%.9g' % c for c in separate_same_spot([1200.0, 1000.0, 0.0], 500000, 0, r, vmin, vmax)])
    for z in (300.0, 200.0, 110.0, 95.0, 50.0, -10.0, 100.0):
        print('hover', z, '%.9g' % hover(z, 0.0, 100.0, vmin, vmax))
