#!/usr/bin/env python3
"""Writes tests/data/pak/hand.pak byte by byte from the archive layout, without
the engine's own writer, so the reader is checked against an independent file.

Layout written (all little-endian):
  0    "fkpx", u32 directory offset, u32 entry count, 200 zero bytes
  212  readme.txt bytes, then Maps/small.map bytes
  dir  root { readme.txt, Maps { small.map, Empty.dat, Deep { note.txt } } }

Run from the top of the tree: python3 tools/make_test_pak.py
"""
import os
import struct
import sys

HEADER_SIZE = 212
FOLDER = 0x10
ARCHIVE = 0x20


def pack_date(year, month, day, hour, minute, second, ms):
    # Mixed radix with 12-month years and 31-day months.
    v = year * 12 + (month - 1)
    v = v * 31 + (day - 1)
    v = v * 24 + hour
    v = v * 60 + minute
    v = v * 60 + second
    return v * 1000 + ms


def entry(name, attributes, size, date, offset, children):
    raw = name.encode("ascii")
    out = struct.pack("<H", len(raw)) + raw
    out += struct.pack("<IIQIH", attributes, size, date, offset, len(children))
    count = 1
    for child in children:
        data, n = child
        out += data
        count += n
    return out, count


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(top, "tests", "data", "pak", "hand.pak")

    readme = b"Hello from a hand-made archive.\r\nSecond line\r\n"
    small = bytes(range(256)) + b"tail"
    note = b"deep note!"  # 10 bytes: the end-relative seeks are checked on it

    data = b""
    readme_at = HEADER_SIZE + len(data)
    data += readme
    small_at = HEADER_SIZE + len(data)
    data += small
    note_at = HEADER_SIZE + len(data)
    data += note

    when = pack_date(2007, 2, 28, 23, 59, 59, 999)
    later = pack_date(2010, 12, 31, 8, 30, 0, 0)

    deep = entry("Deep", FOLDER, 0, 0, 0,
                 [entry("note.txt", ARCHIVE, len(note), later, note_at, [])])
    maps = entry("Maps", FOLDER, 0, 0, 0,
                 [entry("small.map", ARCHIVE, len(small), later, small_at, []),
                  entry("Empty.dat", ARCHIVE, 0, later, 0, []),
                  deep])
    root, count = entry("", FOLDER, 0, 0, 0,
                        [entry("readme.txt", ARCHIVE, len(readme), when, readme_at, []),
                         maps])

    directory_at = HEADER_SIZE + len(data)
    header = b"fkpx" + struct.pack("<II", directory_at, count) + bytes(200)
    assert len(header) == HEADER_SIZE

    with open(target, "wb") as f:
        f.write(header + data + root)
    print("wrote %s (%d bytes, %d entries)" % (target, HEADER_SIZE + len(data) + len(root), count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
