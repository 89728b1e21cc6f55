#!/usr/bin/env python3
"""An independent model of the game database's data checksum.

Reads a small database folder (the "data/" folder of a test fixture) with a
reader of its own for the plain part of the data-tree format the fixtures
use: one entry a line, "[type] name", "name = value" (a whole number or
a word) or a head followed by "{" that opens its children, "}" alone on a
line closing them, "//" comments. It then sums the tree as
the load does: the configuration file name first, then every item in
pre-order with the top-level items sorted by name (type, name, value; items
named "build" or "distro" add nothing themselves), each top-level entry
carrying its source file as "%source%" after its own children.

The store folds each value's bytes: a 4-byte value as one little-endian
word xor the count of values so far, any other size byte by byte xor the
count's low byte; texts are their bytes and a terminating zero.

Usage: data_checksum_model.py <folder holding db/> [config file name]
Prints the checksum as 8 hexadecimal digits.
"""
import os
import re
import sys

MASK = 0xFFFFFFFF

# The files the load reads that the fixtures use, in load order.
LOAD_ORDER = ["db/etc/version_out.dt", "db/units/*.dt"]


class Store:
    def __init__(self):
        self.sum = 0
        self.count = 0

    def add(self, data):
        k = self.count
        if len(data) == 1:
            self.sum += (k & 0xFF) ^ data[0]
        elif len(data) == 2:
            self.sum += (k & 0xFFFF) ^ int.from_bytes(data, "little")
        elif len(data) == 4:
            self.sum += k ^ int.from_bytes(data, "little")
        else:
            for b in data:
                self.sum += (k & 0xFF) ^ b
        self.sum &= MASK
        self.count = (self.count + 1) & MASK

    def text(self, s):
        self.add(s.encode() + b"\0")

    def value(self, v):
        if isinstance(v, int):
            self.add((v & MASK).to_bytes(4, "little"))
        else:
            self.text(v)


def parse(text):
    """Items as [type, name, value, children]."""
    root = []
    stack = [root]
    last = None
    for raw in text.splitlines():
        line = raw.split("//", 1)[0].strip()
        if not line:
            continue
        if line == "}":
            stack.pop()
            continue
        opens = line.endswith("{")
        if opens:
            line = line[:-1].strip()
        value = None
        if "=" in line:
            head, value = (part.strip() for part in line.split("=", 1))
            value = int(value) if re.fullmatch(r"[+-]?\d+", value) else value
        else:
            head = line
        words = head.split()
        item = [words[0] if len(words) == 2 else "", words[-1], value, None]
        stack[-1].append(item)
        if opens:
            item[3] = []
            stack.append(item[3])
    return root


def walk(store, items):
    for item_type, name, value, children in items:
        if name not in ("build", "distro"):
            store.text(item_type)
            store.text(name)
            if value is not None:
                store.value(value)
        walk(store, children or [])


def checksum(folder, config_file="config.ini"):
    root = []
    for pattern in LOAD_ORDER:
        directory, name = os.path.split(pattern)
        if name.startswith("*"):
            full = os.path.join(folder, directory)
            files = sorted(f for f in os.listdir(full) if f.endswith(name[1:])) if os.path.isdir(full) else []
        else:
            files = [name] if os.path.exists(os.path.join(folder, pattern)) else []
        for file_name in files:
            source = ("data/" + directory + "/" + file_name).lower()
            with open(os.path.join(folder, directory, file_name)) as f:
                for item in parse(f.read()):
                    item[3] = (item[3] or []) + [["", "%source%", source, None]]
                    root.append(item)
    root.sort(key=lambda item: item[1].encode())  # stable: equal names keep file order
    store = Store()
    store.text(config_file)
    walk(store, root)
    return store.sum


if __name__ == "__main__":
    print("%08x" % checksum(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "config.ini"))
