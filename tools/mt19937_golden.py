#!/usr/bin/env python3
"""An independent Mersenne Twister (MT19937, seeded as the map's generator
is: state[i] = state[i - 1] * 69069) for the tests' expected values.

  mt19937_golden.py values SEED COUNT
      the first COUNT outputs, one per line
  mt19937_golden.py area SEED POINTS RANGE X Y WIDTH HEIGHT
      the points of an area block drawn from a fresh generator: per point
      dx, dy in [0.25, 0.75] x RANGE as a + (n mod 1000001) / 1000000 x (b - a),
      then the quadrant (n & 3: 0 negates dx, 1 dy, 2 both), clamped into
      the map (below 0 to 0, at or past WIDTH or HEIGHT to one less); one
      "x y" line per point
"""
import sys

N, M = 624, 397
MASK = 0xFFFFFFFF


class MT19937:
    def __init__(self, seed):
        self.state = [seed & MASK]
        for i in range(1, N):
            self.state.append((self.state[i - 1] * 69069) & MASK)
        self.index = N

    def twist(self):
        s = self.state
        for k in range(N):
            y = (s[k] & 0x80000000) | (s[(k + 1) % N] & 0x7FFFFFFF)
            s[k] = s[(k + M) % N] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        self.index = 0

    def next(self):
        if self.index >= N:
            self.twist()
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y & MASK


def clamp(v, size):
    if v < 0.0:
        return 0.0
    return size - 1.0 if v >= size else v


def area(seed, points, rng, x, y, width, height):
    gen = MT19937(seed)
    low, high = 0.25 * rng, 0.75 * rng
    out = []
    for _ in range(points):
        dx = low + (gen.next() % 1000001) / 1000000.0 * (high - low)
        dy = low + (gen.next() % 1000001) / 1000000.0 * (high - low)
        quadrant = gen.next() & 3
        if quadrant in (0, 2):
            dx = -dx
        if quadrant in (1, 2):
            dy = -dy
        out.append((clamp(x + dx, width), clamp(y + dy, height)))
    return out


def main(argv):
    if len(argv) == 4 and argv[1] == "values":
        gen = MT19937(int(argv[2]))
        for _ in range(int(argv[3])):
            print(gen.next())
        return 0
    if len(argv) == 9 and argv[1] == "area":
        seed, points = int(argv[2]), int(argv[3])
        rng, x, y, width, height = (float(v) for v in argv[4:9])
        for px, py in area(seed, points, rng, x, y, width, height):
            print("%.6f %.6f" % (px, py))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
