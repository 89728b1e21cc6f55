"""Seeded value noise on periodic lattices, shared by the texture tools:
each image repeats without a seam."""
import random


def lattice(cells, rng):
    return [[rng.random() * 2.0 - 1.0 for _ in range(cells)] for _ in range(cells)]


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


def noise_image(size, octaves, seed):
    """size x size values in about [-1, 1]; octaves: (cells across, weight)."""
    rng = random.Random(seed)
    image = [[0.0] * size for _ in range(size)]
    for cells, weight in octaves:
        grid = lattice(cells, rng)
        step = size // cells
        for y in range(size):
            gy, fy = divmod(y, step)
            ty = smooth(fy / step)
            row0 = grid[gy % cells]
            row1 = grid[(gy + 1) % cells]
            out = image[y]
            for x in range(size):
                gx, fx = divmod(x, step)
                tx = smooth(fx / step)
                x1 = (gx + 1) % cells
                a = row0[gx] + (row0[x1] - row0[gx]) * tx
                b = row1[gx] + (row1[x1] - row1[gx]) * tx
                out[x] += weight * (a + (b - a) * ty)
    return image


def clamp_byte(v):
    return max(0, min(255, int(round(v))))
