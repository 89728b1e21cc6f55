#!/usr/bin/env python3
"""Expected results of the path curve's Newton step, u - d / s worked out in
double precision and rounded to float. Python's float is an IEEE double and
struct's 'f' packing rounds to the nearest float, so the values come straight
from the definition. Prints C++ table rows of float bit patterns:
{u, d, s, result}."""
import math
import struct


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:  # rounds past the largest float
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def step(u, d, s):
    if s == 0.0:
        q = math.copysign(math.inf, d) if d != 0.0 else math.nan
    else:
        q = d / s
    return f32(u - q)


CASES = [
    (0.5, 0.25, 2.0),
    (0.75, -3.0, 7.0),
    (0.1, 1e-3, 123.456),
    (0.3, 0.0123, 3.0),
    (0.9, 12.5, 49.0),
    (1.0, 0.0, 3.0),
    (0.25, -0.0, 5.0),
    (0.4, 2.0, math.inf),
    (0.4, 2.0, 0.0),
    (0.4, math.inf, 3.0),
    (-1.5, 3.4e38, 1e-38),
    (0.6, 1e-30, 3.0e38),
]

for u, d, s in CASES:
    u, d, s = f32(u), f32(d), f32(s)
    print('{0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu},' % (bits(u), bits(d), bits(s), bits(step(u, d, s))))
