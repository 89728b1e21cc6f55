#!/usr/bin/env python3
"""Writes player profiles in the game's container format, independently of
the game's own writer: a binary variable store of the profile's values, in a
pak archive under the lower-cased name, block-compressed with zlib and
scrambled by position.

    profile_writer.py OUT NAME [--gems N] [--xp N] [--entry E] [--online]
                      [--slot KIND:INDEX:ITEM ...]

--online writes the online storage form (int32 1, then the container);
--entry stores the store under another name than the lower-cased NAME;
--slot puts the item template ITEM into slot INDEX of KIND (e.g. REWARDS:1:101).
"""
import argparse
import struct
import zlib

SCRAMBLE_KEY = bytes([
    0x5A, 0xC3, 0x17, 0x8E, 0x42, 0xF9, 0x2D, 0x6B, 0xB0, 0x04, 0x93, 0x71, 0xDE, 0x38,
    0x0F, 0xA6, 0x59, 0xE2, 0x7C, 0x25, 0xBB, 0x4E, 0x96, 0x13, 0xCA, 0x67, 0x01, 0xF4,
    0x3B, 0x88, 0xD5, 0x2A, 0x7F, 0xB6, 0x1C, 0xE9, 0x50, 0x8B, 0x34, 0xC7, 0x62, 0x0D,
    0xAF, 0x76, 0x19, 0xD2, 0x45, 0x9C, 0xE7, 0x3E, 0x81, 0x28, 0xFB, 0x6D,
])
LZO_BLOCK = 52796
PAK_HEADER = 212


class Store:
    """The binary store: records, then the string table and its offset."""

    def __init__(self):
        self.index = {}
        self.next = 1

    def ref(self, text):
        if text not in self.index:
            if self.next & 0xFF == 0:
                self.next += 1
            self.index[text] = self.next
            self.next += 1
        return struct.pack('<I', self.index[text])

    def records(self, entries):
        out = b''
        for name, value in entries:
            if isinstance(value, list):
                out += self.ref('CQVarTree') + self.ref(name) + self.records(value)
            elif isinstance(value, str):
                out += self.ref('str') + self.ref(name) + self.ref(value)
            elif isinstance(value, tuple) and value[0] == 'sid':
                out += self.ref('sid') + self.ref(name) + self.ref(value[1])
            else:
                out += self.ref('int') + self.ref(name) + struct.pack('<Ii', 4, value)
        return out + b'\0'

    def write(self, entries):
        body = self.records(entries)
        width = 1 if self.next <= 0x100 else 2 if self.next <= 0x10000 else 4
        table = bytes([width])
        for text, index in sorted(self.index.items()):
            table += index.to_bytes(width, 'little') + text.encode('latin-1') + b'\0'
        return b'0TSB' + body + table + struct.pack('<I', len(body))


def pak(entry, data):
    """A pak archive of one file under the root folder."""
    def dir_entry(name, attributes, size, offset, children):
        raw = name.encode('latin-1')
        return struct.pack('<H', len(raw)) + raw + struct.pack('<IIQIH', attributes, size, 0, offset, len(children)) + \
            b''.join(children)
    directory = dir_entry('', 0x10, 0, 0, [dir_entry(entry, 0, len(data), PAK_HEADER, [])])
    header = struct.pack('<III', 0x78706B66, PAK_HEADER + len(data), 2) + bytes(PAK_HEADER - 12)
    return header + data + directory


def compress(data):
    blocks = [zlib.compress(data[i:i + LZO_BLOCK]) for i in range(0, len(data), LZO_BLOCK)]
    trailer = b''.join(struct.pack('<H', len(b)) for b in blocks) + struct.pack('<H', len(blocks))
    return b''.join(blocks) + trailer


def scramble(data):
    return bytes((b + SCRAMBLE_KEY[i % len(SCRAMBLE_KEY)]) & 0xFF for i, b in enumerate(data))


def profile_container(name, gems=0, xp=0, entry=None, slots=()):
    values = [
        ('name', name),
        ('userdata', [('version', 2), ('gems', gems)]),
        ('userprefs', [('version', 2)]),
        ('humans', [('commander_xp', xp)]),
    ]
    if slots:
        # Numbered children "#1", "#2", ...: the slot records in order.
        values.append(('slots', [('#%d' % (i + 1), [('repo', ('sid', kind)), ('index', index), ('id', ('sid', item))])
                                 for i, (kind, index, item) in enumerate(slots)]))
    store = Store().write(values)
    return scramble(compress(pak(entry if entry is not None else name.lower(), store)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('name')
    parser.add_argument('--gems', type=int, default=0)
    parser.add_argument('--xp', type=int, default=0)
    parser.add_argument('--entry')
    parser.add_argument('--online', action='store_true')
    parser.add_argument('--slot', action='append', default=[])
    args = parser.parse_args()
    slots = []
    for text in args.slot:
        kind, index, item = text.split(':')
        slots.append((kind, int(index), item))
    data = profile_container(args.name, args.gems, args.xp, args.entry, slots)
    if args.online:
        data = struct.pack('<i', 1) + data
    with open(args.out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
