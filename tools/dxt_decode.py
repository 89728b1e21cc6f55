#!/usr/bin/env python3
"""DXT1/3/5 decoder written from the engine's block rule, as an oracle for
the tests: endpoints widened by shifting (no bit repetition), four-colour
blocks (2*c0 + c1) / 3 and (c0 + 2*c1) / 3 truncated, three-colour DXT1
blocks with the mean (c0 + c1) >> 1 at index 2 and the same mean transparent
at index 3, DXT3 alpha v * 255 // 15, DXT5 alpha interpolated over 7 or 5
steps truncated (then 0 and 255)."""
import struct


def colours(c0, c1, four):
    def rgb(c):
        return [((c >> 11) & 31) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3]
    a, b = rgb(c0), rgb(c1)
    out = [a + [255], b + [255]]
    if four:
        out.append([(2 * a[i] + b[i]) // 3 for i in range(3)] + [255])
        out.append([(a[i] + 2 * b[i]) // 3 for i in range(3)] + [255])
    else:
        mean = [(a[i] + b[i]) >> 1 for i in range(3)]
        out.append(mean + [255])
        out.append(mean + [0])
    return out


def colour_block(data, dxt1):
    c0, c1, idx = struct.unpack("<HHI", data)
    table = colours(c0, c1, (not dxt1) or c0 > c1)
    return [list(table[(idx >> (2 * i)) & 3]) for i in range(16)]


def alpha5(data):
    a0, a1 = data[0], data[1]
    bits = int.from_bytes(data[2:8], "little")
    if a0 > a1:
        table = [a0, a1] + [((7 - i) * a0 + i * a1) // 7 for i in range(1, 7)]
    else:
        table = [a0, a1] + [((5 - i) * a0 + i * a1) // 5 for i in range(1, 5)] + [0, 255]
    return [table[(bits >> (3 * i)) & 7] for i in range(16)]


def decode(kind, width, height, data):
    size = 8 if kind == "DXT1" else 16
    bw = (width + 3) // 4
    pixels = [[None] * width for _ in range(height)]
    for by in range((height + 3) // 4):
        for bx in range(bw):
            block = data[(by * bw + bx) * size:(by * bw + bx + 1) * size]
            if kind == "DXT1":
                texels = colour_block(block, True)
            else:
                texels = colour_block(block[8:16], False)
                if kind == "DXT3":
                    bits = int.from_bytes(block[:8], "little")
                    alphas = [((bits >> (4 * i)) & 15) * 255 // 15 for i in range(16)]
                else:
                    alphas = alpha5(block[:8])
                for i in range(16):
                    texels[i][3] = alphas[i]
            for i in range(16):
                x, y = bx * 4 + i % 4, by * 4 + i // 4
                if x < width and y < height:
                    pixels[y][x] = tuple(texels[i])
    return pixels


def decode_file(path):
    d = open(path, "rb").read()
    height, width = struct.unpack_from("<II", d, 12)
    kind = d[84:88].decode()
    return width, height, decode(kind, width, height, d[128:])
