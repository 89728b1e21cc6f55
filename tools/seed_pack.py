"""Little-endian packing of the values scene files are made of, shared by the
seed writers (make_*_seeds.py)."""
import struct

# Scene file version 10.4.0.1.
VERSION = (10 << 24) | (4 << 16) | (0 << 8) | 1
# A link to no object.
NONE = 0xFFFFFFFF


def u8(v):
    return struct.pack('<B', v)


def u16(*vs):
    return b''.join(struct.pack('<H', v) for v in vs)


def s16(*vs):
    return b''.join(struct.pack('<h', v) for v in vs)


def u32(*vs):
    """Each value modulo 2 to the 32, so that -1 packs as NONE."""
    return b''.join(struct.pack('<I', v & 0xFFFFFFFF) for v in vs)


def i32(v):
    return struct.pack('<i', v)


def f32(*vs):
    return b''.join(struct.pack('<f', v) for v in vs)


def string(text):
    return u32(len(text)) + text.encode()
