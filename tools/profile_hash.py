#!/usr/bin/env python3
"""Expected values of the compiled-shader cache's profile hash: FNV-1
(multiply, then XOR) over the bytes taken as signed characters."""
import sys


def profile_hash(data: bytes) -> int:
    h = 0x811C9DC5
    for b in data:
        h = (h * 16777619) & 0xFFFFFFFF
        h ^= (b - 256 if b >= 128 else b) & 0xFFFFFFFF
    return h


if __name__ == "__main__":
    for text in sys.argv[1:] or ["abc", "vs_2_0", "\xe9"]:
        data = text.encode("latin-1")
        print(f"{text!r}: 0x{profile_hash(data):08X}")
