#!/usr/bin/env python3
"""Writes a data-tree text (.dt) from a tree model of its own, and beside it
the tree the text must parse to, one top-level entry a line, in the test's
description form: "[type ]name[ = class(values)][ {children}]".

The expected values come from this model (numbers rounded to binary32 here,
rectangles summed here), not from the parser. The text mixes the format's
layouts: semicolons and line breaks, the three comment forms, heads with a
type, quoted names, values followed by their block on the next line, raw
`lua` blocks.

Run from the top of the tree: python3 tools/datatree_writer.py
writes tests/data/datatree/roundtrip.dt and roundtrip.expected.
"""
import os
import random
import struct

OUT_DIR = os.path.join("tests", "data", "datatree")
SEED = 67


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def g9(x):
    return "%.9g" % x


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.counter = 0

    def name(self):
        self.counter += 1
        r = self.rng.random()
        if r < 0.15:
            return '"rt entry %d"' % self.counter, "rt entry %d" % self.counter
        return "rt_%d" % self.counter, "rt_%d" % self.counter

    def fraction(self):
        # Eighths are exact in binary32 and in short decimals.
        while True:
            v = self.rng.randint(-4000, 4000) / 8.0
            if v != int(v):
                return v

    def number(self, whole):
        if whole:
            return self.rng.randint(-2000000, 2000000)
        return self.fraction()

    def value(self):
        """(text, description)"""
        kind = self.rng.choice(["int", "bigint", "fixp", "vec", "vecf", "rect", "rectf", "text", "str", "FLOAT"])
        if kind == "int":
            v = self.rng.randint(-1000, 1000)
            return str(v), "int(%d)" % v
        if kind == "bigint":
            v = self.rng.choice([2147483647, -2147483648, self.rng.randint(-2**31, 2**31 - 1)])
            return str(v), "int(%d)" % v
        if kind == "fixp":
            v = self.fraction()
            return repr(v), "fixp(%s)" % g9(f32(v))
        if kind in ("vec", "vecf"):
            n = self.rng.randint(2, 4)
            whole = kind == "vec"
            vals = [self.number(True) for _ in range(n)]
            if not whole:
                vals[self.rng.randrange(n)] = self.fraction()
            sep = self.rng.choice([",", ", ", " , "])
            text = sep.join(repr(v) if isinstance(v, float) else str(v) for v in vals)
            cls = ("int%d" if whole else "fixed%d") % n
            return text, "%s(%s)" % (cls, ",".join(g9(f32(v)) if not whole else str(v) for v in vals))
        if kind in ("rect", "rectf"):
            whole = kind == "rect"
            l, t, w, h = (self.rng.randint(-500, 500) for _ in range(4))
            if not whole:
                l = self.fraction()
            text = "%s, %d, %d x %d" % (repr(l) if not whole else str(l), t, w, h)
            if whole:
                return text, "lrect(%d,%d,%d,%d)" % (l, t, l + w, t + h)
            lf = f32(l)
            return text, "xrect(%s,%d,%s,%d)" % (g9(lf), t, g9(f32(lf + w)), t + h)
        if kind == "text":
            self.counter += 1
            s = "text %d; with {braces} and 'quotes'" % self.counter
            return '"%s"' % s, "text(%s)" % s
        if kind == "str":
            self.counter += 1
            s = "rt word %d" % self.counter
            return "'%s'" % s, "str(%s)" % s
        v = self.fraction()
        return "FLOAT: %s" % repr(v), "FLOAT(%s)" % g9(f32(v))

    def comment(self):
        return self.rng.choice(["", "", " // note", " -- note", " /* note */"])

    def entry(self, depth, indent):
        """(text lines, description)"""
        pad = "  " * indent
        text_name, desc_name = self.name()
        r = self.rng.random()
        if r < 0.1:
            body = "f(%d) { [x] = '}' }" % self.counter
            return [pad + "lua %s { %s }" % (text_name, body)], "lua %s = str( %s )" % (desc_name, body)
        head = text_name
        desc = desc_name
        if r < 0.3:
            head = "unit " + text_name
            desc = "unit " + desc_name
        lines = []
        has_value = self.rng.random() < 0.8
        value_text = ""
        if has_value:
            vt, vd = self.value()
            value_text = " = " + vt
            desc += " = " + vd
        children = []
        if depth < 3 and self.rng.random() < 0.3:
            n = self.rng.randint(1, 4)
            children = [self.entry(depth + 1, indent + 1) for _ in range(n)]
        if not children:
            lines.append(pad + head + value_text + self.rng.choice([";", ""]) + self.comment())
            return lines, desc
        desc += " {" + " ".join(d for _, d in children) + "}"
        # A block may open on the next line only after a value.
        if has_value and self.rng.random() < 0.5:
            lines.append(pad + head + value_text + self.comment())
            lines.append(pad + "{")
        else:
            lines.append(pad + head + value_text + " {")
        for child_lines, _ in children:
            lines.extend(child_lines)
        lines.append(pad + "}")
        return lines, desc


def main():
    rng = random.Random(SEED)
    writer = Writer(rng)
    text_lines = ["// Written by tools/datatree_writer.py; the expected tree is roundtrip.expected."]
    expected = []
    for _ in range(120):
        lines, desc = writer.entry(0, 0)
        text_lines.extend(lines)
        expected.append(desc)
        if rng.random() < 0.1:
            text_lines.append("")
    os.makedirs(OUT_DIR, exist_ok=True)
    with open(os.path.join(OUT_DIR, "roundtrip.dt"), "w", newline="\n") as f:
        f.write("\n".join(text_lines) + "\n")
    with open(os.path.join(OUT_DIR, "roundtrip.expected"), "w", newline="\n") as f:
        f.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
