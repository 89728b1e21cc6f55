#!/usr/bin/env python3
"""Writes seeds for the widget toolkit's fuzz targets from the file layouts
alone: a bitmap font ("tnof", two ranges, float and integer widths), a 32-bit
cursor file with its AND mask, a 32 x 32 32-bit bitmap with alpha, and a
widget tree as ini text.

    tools/make_widget_seeds.py fuzz/corpus
"""
import os
import struct
import sys


def tnof(version, ranges, size=4):
    """ranges: [(first, [(lead, body, trail), ...]), ...]"""
    face = 'Seed'.encode('utf-16-le').ljust(100, b'\0')
    head = struct.pack('<4siIHH', b'tnof', version, 1, size, len(ranges)) + face
    head += struct.pack('<Hiii', 12, 10, 2, 8)
    offset = len(head) + 8 * len(ranges)
    table, body = b'', b''
    for first, glyphs in ranges:
        table += struct.pack('<HHI', first, first + len(glyphs), offset + len(body))
        for lead, width, trail in glyphs:
            fmt = '<fff' if version > 1 else '<iii'
            body += struct.pack(fmt, lead, width, trail) + bytes([0x80]) * (size * int(round(width)))
    return head + table + body


def picture():
    """32 x 32 RGBA rows top first: an opaque red corner, a half-transparent strip."""
    px = []
    for y in range(32):
        for x in range(32):
            if y < 8 and x < 8:
                px.append((255, 0, 0, 255))
            elif y < 8 and x < 16:
                px.append((0, 255, 0, 128))
            else:
                px.append((0, 0, 0, 0))
    return px


def cursor(px):
    colour, mask = b'', bytearray(b'\xff' * 128)
    for y in range(31, -1, -1):
        for x in range(32):
            r, g, b, a = px[y * 32 + x]
            if a == 255:
                mask[(31 - y) * 4 + x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
                colour += bytes([b, g, r, 255])
            else:
                colour += b'\0\0\0\0'
    image = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 32, 0, 4096 + 128, 0, 0, 0, 0) + colour + bytes(mask)
    return struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', 32, 32, 0, 0, 0, 0, len(image), 22) + image


def bitmap(px):
    pixels = b''.join(bytes([b, g, r, a]) for y in range(31, -1, -1) for (r, g, b, a) in px[y * 32:(y + 1) * 32])
    info = struct.pack('<IiiHHIIiiII', 40, 32, 32, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54) + info + pixels


WIDGETS = """pos = lrect: 0,0,300x200
id = int: 5
backcolor = colora: 0,0,1,0.5
text_color = colora: 1,1,0,1
horz_align = char: 2
look = str: btn
[children]
  [ok]
    class = str: CQBtnUI
    fpos = FLOAT2: 0.25,0.5
    lsize = int2: 40,20
    textkey = str: menu_ok
  [/]
  [#3]
    Class = sid: CQEditUI
    pos = lrect: 10,10,20x20
    [children]
      [deep]
        class = str: CQWndUI
        texture = str: a.bmp
        texturecoords = lrect: 0,0,16x16
        tiled = char: 1
      [/]
    [/]
  [/]
[/]
"""


def main(root):
    seeds = {
        'fuzz_bitmap_font/two_ranges.fnt': tnof(2, [(65, [(1.2, 5.0, 0.4), (0.3, 6.0, 1.1)]), (48, [(0, 3, 1)])]),
        'fuzz_bitmap_font/int_widths.fnt': tnof(1, [(97, [(1, 4, 1), (0, 5, 2), (1, 3, 0)])]),
        'fuzz_cursor_image/arrow.cur': cursor(picture()),
        'fuzz_cursor_image/alpha.bmp': bitmap(picture()),
        'fuzz_widget_props/window.ini': WIDGETS.encode(),
    }
    for name, data in seeds.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus')
