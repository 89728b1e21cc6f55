#!/usr/bin/env python3
"""Pairs of equal-length id texts whose index hashes share their top 23 bits.

The id index keeps only those bits of a text's hash beside each slot and
places the text by them too, so the second text of such a pair is found only
after its bytes are compared with the first's. The hash is written out here
from its definition, independently of the C++ code.

Prints C++ rows: {"text a", "text b"}.
"""
import itertools

M64 = (1 << 64) - 1
K0 = 0xA0761D6478BD642F
K1 = 0xE7037ED1A0B428DB


def le(b):
    return int.from_bytes(b, "little")


def mul_fold(a, b):
    r = (a & M64) * (b & M64)
    return (r & M64) ^ (r >> 64)


def text_hash(p):
    n = len(p)
    h = K0 ^ n
    if n > 16:
        q, m = 0, n
        while m > 16:
            h = mul_fold(le(p[q:q + 8]) ^ K1, le(p[q + 8:q + 16]) ^ h)
            q += 16
            m -= 16
        a, b = le(p[n - 16:n - 8]), le(p[n - 8:n])
    elif n >= 8:
        a, b = le(p[0:8]), le(p[n - 8:n])
    elif n >= 4:
        a, b = le(p[0:4]), le(p[n - 4:n])
    else:
        a, b = (p[0] << 16) | (p[n // 2] << 8) | p[n - 1], 0
    return mul_fold(a ^ K1 ^ n, b ^ h)


def find_pair(base, positions):
    seen = {}
    for values in itertools.product(range(1, 256), repeat=len(positions)):
        t = bytearray(base)
        for pos, v in zip(positions, values):
            t[pos] = v
        tag = text_hash(bytes(t)) >> 41
        if tag in seen and seen[tag] != bytes(t):
            return seen[tag], bytes(t)
        seen[tag] = bytes(t)
    return None


def cpp(b):
    return '"' + "".join("\\x%02x" % c for c in b) + '"'


# Lengths for each way the bytes are compared: a few bytes, two overlapping
# 32-bit words, whole words with an overlapping last one, and several
# 16-byte rounds of the hash. Where it can be, the varied bytes lie in one
# word only, which no other word read covers, so a compare that skips that
# word takes the pair for one text.
CASES = [
    (b"Hq_", (0, 1, 2)),
    (b"Hq_ab", (1, 2, 3)),
    (b"Hq_abcd", (0, 1, 2)),
    (b"Hq_abcdefghijk", (1, 3, 5)),
    (b"Hq_abcdefghijk", (9, 11, 13)),
    (b"Hq_abcdefghijklmnopqr", (2, 4, 6)),
    (b"Hq_abcdefghijklmnopqr", (8, 10, 12)),
    (b"Hq_abcdefghijklmnopqrstuvwxyz0123456789", (17, 19, 21)),
]

for base, positions in CASES:
    pair = find_pair(base, positions)
    print("    {%s, %s}," % (cpp(pair[0]), cpp(pair[1])))
