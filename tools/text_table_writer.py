#!/usr/bin/env python3
"""Writes a localised text table (UTF-8 with its byte-order mark, columns
"sid" and "text") and beside it the UTF-16 code units every text must load
to, one row a line: the name, a tab, the units in hexadecimal.

The expected units come from Python's own UTF-16 encoder, not from the
game's reader. The texts mix ASCII, Latin, Cyrillic, Greek and CJK
characters with characters outside the basic plane (surrogate pairs in
UTF-16), U+FFFD itself and the highest code point.

Run from the top of the tree: python3 tools/text_table_writer.py
writes tests/data/texts/roundtrip.tsv and roundtrip.expected; a folder given
as the argument receives them instead.
"""
import os
import random
import sys

OUT_DIR = os.path.join("tests", "data", "texts")
SEED = 73

# Ranges of characters a cell may hold: no tab, line break, quote or NUL,
# which the table format gives meanings of its own.
RANGES = [
    (0x20, 0x21), (0x23, 0x26), (0x28, 0x7E),  # ASCII without the quotes
    (0xA0, 0xFF),                              # Latin-1
    (0x100, 0x17F),                            # Latin Extended-A
    (0x391, 0x3C9),                            # Greek
    (0x410, 0x44F),                            # Cyrillic
    (0x4E00, 0x4FFF),                          # CJK
    (0xE000, 0xE0FF),                          # private use
    (0xFFFD, 0xFFFD),
    (0x10000, 0x1007F),                        # Linear B
    (0x1F600, 0x1F64F),                        # emoticons
    (0x20000, 0x200FF),                        # CJK Extension B
    (0x10FFFF, 0x10FFFF),
]


def draw_char(rng):
    lo, hi = rng.choice(RANGES)
    return chr(rng.randint(lo, hi))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else OUT_DIR
    rng = random.Random(SEED)
    rows = [
        ("ascii", "Plain text, 42 words."),
        ("latin", "Gr\u00fc\u00dfe aus K\u00f6ln \u00e9t\u00e9"),
        ("cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442"),
        ("emoji", "\U0001F600 smile \U0001F64F"),
        ("edges", "\uFFFD\U00010000\U0010FFFF"),
    ]
    for i in range(40):
        length = rng.randint(1, 24)
        text = "".join(draw_char(rng) for _ in range(length))
        rows.append(("random.%02d" % i, text))

    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "roundtrip.tsv"), "wb") as out:
        out.write(b"\xEF\xBB\xBF")
        out.write("sid\ttext\r\n".encode("utf-8"))
        for name, text in rows:
            out.write(("%s\t%s\r\n" % (name, text)).encode("utf-8"))
    with open(os.path.join(out_dir, "roundtrip.expected"), "w", encoding="ascii", newline="\n") as out:
        for name, text in rows:
            data = text.encode("utf-16-le")
            units = [data[k] | (data[k + 1] << 8) for k in range(0, len(data), 2)]
            out.write("%s\t%s\n" % (name, " ".join("%04x" % u for u in units)))


if __name__ == "__main__":
    main()
