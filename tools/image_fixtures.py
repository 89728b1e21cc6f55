#!/usr/bin/env python3
"""Helpers of make_image_fixtures.sh: the synthetic source pictures, BMP files
turned top-down, a DXT3 file built from a DXT5 one, SGI files of shapes
ImageMagick does not write, and text dumps of DXT files decoded by the block
rule in dxt_decode.py.

  image_fixtures.py pictures DIR           rgba.pam and rgb.ppm, 7 x 5
  image_fixtures.py topdown IN.bmp OUT.bmp rows reversed, height negated
  image_fixtures.py dxt3 IN5.dds SRC.pam OUT.dds
  image_fixtures.py sgi OUT.sgi CHANNELS BYTES rle|raw
                                           the picture as grey (red), grey and
                                           alpha, RGB or RGBA; 1 or 2 bytes a
                                           channel
  image_fixtures.py dump IN.dds OUT.txt    level 0 as ImageMagick's txt: form
"""
import struct
import sys

import dxt_decode

W, H = 7, 5


def pixel(x, y):
    a = 255 if (x + y) % 3 else 128 + x * 10
    return ((x * 37 + y * 11) % 256, (y * 53 + x * 5) % 256, (x * y * 29 + 7) % 256, a)


def pictures(folder):
    with open(folder + "/rgba.pam", "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H))
        for y in range(H):
            for x in range(W):
                f.write(bytes(pixel(x, y)))
    with open(folder + "/rgb.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        for y in range(H):
            for x in range(W):
                f.write(bytes(pixel(x, y)[:3]))


def topdown(src, dst):
    d = bytearray(open(src, "rb").read())
    offset, = struct.unpack_from("<I", d, 10)
    width, height = struct.unpack_from("<ii", d, 18)
    bits, = struct.unpack_from("<H", d, 28)
    pitch = ((width * bits + 31) // 32) * 4
    rows = [d[offset + i * pitch: offset + (i + 1) * pitch] for i in range(height)]
    d[offset: offset + pitch * height] = b"".join(reversed(rows))
    struct.pack_into("<i", d, 22, -height)
    open(dst, "wb").write(bytes(d))


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    return data[end:]


def dxt3(src5, pam, dst):
    d = bytearray(open(src5, "rb").read())
    rgba = read_pam(pam)
    out = bytearray(d[:128])
    out[84:88] = b"DXT3"
    blocks = d[128:]
    bw, bh = (W + 3) // 4, (H + 3) // 4
    for by in range(bh):
        for bx in range(bw):
            block = blocks[(by * bw + bx) * 16:(by * bw + bx + 1) * 16]
            bits = 0
            for i in range(16):
                x, y = min(bx * 4 + i % 4, W - 1), min(by * 4 + i // 4, H - 1)
                alpha = rgba[(y * W + x) * 4 + 3]
                bits |= ((alpha * 15 + 127) // 255) << (4 * i)
            out += struct.pack("<Q", bits) + block[8:16]
    open(dst, "wb").write(bytes(out))


def sgi_value(v, size):
    # Two-byte values carry a low byte unlike the high one; readers keep the
    # high byte, and v * 257 rounded to 8 bits is v again.
    return bytes([v]) if size == 1 else bytes([v, v ^ 0x40])


def sgi_rle_row(values, size):
    """One run-length row: a count (a byte, or a big-endian word for two-byte
    channels) whose bit 7 marks values copied, otherwise one value repeated;
    a zero count ends the row."""
    out = bytearray()

    def count(n):
        return bytes([n]) if size == 1 else bytes([0, n])
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i] and j - i < 127:
            j += 1
        if j - i >= 2:
            out += count(j - i) + sgi_value(values[i], size)
        else:
            j = i + 1
            while j < len(values) and j - i < 127 and not (j + 1 < len(values) and values[j] == values[j + 1]):
                j += 1
            out += count(0x80 | (j - i)) + b"".join(sgi_value(v, size) for v in values[i:j])
        i = j
    return bytes(out + count(0))


def write_dump(dst, channels):
    """The picture as the file holds it, in ImageMagick's txt: form (which
    reads neither the alpha of two channels nor the high byte alone)."""
    with open(dst, "w") as f:
        f.write("# ImageMagick pixel enumeration: %d,%d,255,srgba\n" % (W, H))
        for y in range(H):
            for x in range(W):
                r, g, b, a = pixel(x, y)
                if channels <= 2:
                    g = b = r
                if channels in (1, 3):
                    a = 255
                f.write("%d,%d: (%d,%d,%d,%d)\n" % (x, y, r, g, b, a))


def sgi(dst, channels, size, rle):
    def channel_values(c, y):
        row = [pixel(x, y) for x in range(W)]
        pick = {1: [0], 2: [0, 3], 3: [0, 1, 2], 4: [0, 1, 2, 3]}[channels][c]
        return [p[pick] for p in row]
    header = bytearray(512)
    struct.pack_into(">HBBHHHHII", header, 0, 0x01DA, 1 if rle else 0, size, 3, W, H, channels, 0, 255)
    rows = [(c, H - 1 - r) for c in range(channels) for r in range(H)]   # file row 0 is the bottom
    write_dump(dst[:dst.rindex(".")] + ".txt", channels)
    if not rle:
        data = b"".join(sgi_value(v, size) for c, y in rows for v in channel_values(c, y))
        open(dst, "wb").write(bytes(header) + data)
        return
    encoded = [sgi_rle_row(channel_values(c, y), size) for c, y in rows]
    start = 512 + len(rows) * 8
    starts, lengths = [], []
    for e in encoded:
        starts.append(start)
        lengths.append(len(e))
        start += len(e)
    tables = struct.pack(">%dI" % len(rows), *starts) + struct.pack(">%dI" % len(rows), *lengths)
    open(dst, "wb").write(bytes(header) + tables + b"".join(encoded))


def dump(src, dst):
    width, height, pixels = dxt_decode.decode_file(src)
    with open(dst, "w") as f:
        f.write("# ImageMagick pixel enumeration: %d,%d,255,srgba\n" % (width, height))
        for y in range(height):
            for x in range(width):
                r, g, b, a = pixels[y][x]
                f.write("%d,%d: (%d,%d,%d,%d)  #%02X%02X%02X%02X  srgba\n" % (x, y, r, g, b, a, r, g, b, a))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "pictures":
        pictures(sys.argv[2])
    elif cmd == "topdown":
        topdown(sys.argv[2], sys.argv[3])
    elif cmd == "dxt3":
        dxt3(sys.argv[2], sys.argv[3], sys.argv[4])
    elif cmd == "sgi":
        sgi(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "rle")
    elif cmd == "dump":
        dump(sys.argv[2], sys.argv[3])
