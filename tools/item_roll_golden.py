#!/usr/bin/env python3
"""Golden rows for the item roll: level interpolation, the seeded draw and
whole items (stats and abilities) of a few templates.

An implementation independent of the C++ code: every binary32 step is the
double result of two binary32 operands rounded to binary32 with struct
packing (exact for + - * /), integers are Python integers masked to 32 bits.

  item_roll_golden.py [DIR]   writes DIR/item_golden.dt (the templates) and
                              DIR/item_roll_golden.txt (default tests/data)

Row forms ("->" separates inputs and outputs; floats as binary32 hex):
  interp LEVEL LOWEST HIGHEST LOW HIGH -> VALUE
  draw LOW HIGH SEED -> VALUE NEWSEED
  item TEMPLATE LEVEL SEED -> none | stats(...) abilities(...)
"""
import os
import struct
import sys
from fractions import Fraction


def f32(x):
    return struct.unpack('<f', struct.pack('<f', float(x)))[0]


def bits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', f32(x)))[0]


def add(a, b):
    return f32(f32(a) + f32(b))


def sub(a, b):
    return f32(f32(a) - f32(b))


def mul(a, b):
    return f32(f32(a) * f32(b))


def div(a, b):
    return f32(f32(a) / f32(b))


def decimal(text):
    return f32(Fraction(text))


def round_even(x):
    # Python's round() on a float rounds half to even.
    return int(round(x))


def trunc(x):
    return int(x)


def s32(u):
    u &= 0xFFFFFFFF
    return u - (1 << 32) if u & 0x80000000 else u


def interpolate(level, lowest, highest, low, high):
    if level == 255:
        level = 0
    if highest == lowest:
        return f32(low)
    return add(low, div(mul(sub(high, low), sub(level, lowest)), sub(highest, lowest)))


def draw(low, high, seed):
    step = s32(seed * 214013 + 2531011)
    s = (step >> 16) & 0x7FFF          # Python's >> is arithmetic
    lo = (trunc(low) * 1000) & 0xFFFFFFFF
    hi = (trunc(high) * 1000) & 0xFFFFFFFF
    span = (hi - lo + 1) & 0xFFFFFFFF
    offset = s % span if span else s
    value = s32(lo + offset)
    return div(value, 1000), s


def parse_range(text):
    """(low, high, percent) or None, as the stat range form reads."""
    blanks = ' \t\r\n'
    i = 0
    n = len(text)

    def skip(i):
        while i < n and text[i] in blanks:
            i += 1
        return i

    def number(i):
        j = i
        if j < n and text[j] in '+-':
            j += 1
        while j < n and text[j].isdigit():
            j += 1
        if j < n and text[j] == '.':
            j += 1
            while j < n and text[j].isdigit():
                j += 1
        part = text[i:j]
        if part in ('', '+', '-', '.', '+.', '-.'):
            return 0.0, j
        return decimal(part.rstrip('.') if part.endswith('.') else part), j

    i = skip(i)
    if i >= n or text[i] not in '+-.0123456789':
        return None
    low, i = number(i)
    i = skip(i)
    percent = False
    if i < n and text[i] == '%':
        percent = True
        i = skip(i + 1)
    if i >= n:
        return low, low, percent
    if text[i] != ',':
        return None
    i = skip(i + 1)
    if i >= n or text[i] not in '+-.0123456789':
        return None
    high, i = number(i)
    i = skip(i)
    if i < n and text[i] == '%':
        percent = True
    return low, high, percent


# The templates: (name, levels, stats, abilities). A stat is (target, name,
# value text, own levels or None); abilities are (name, weight text or None,
# amount text or None, own levels or None), "count" given apart.
TEMPLATES = [
    ('gold_stats', None, [
        ('Trooper', 'hull', '10,20', None),
        ('Trooper', 'armor', '10%,20', None),
        ('Trooper', 'half', '12.5', None),
        ('Trooper', 'speed', '5/7/9', None),
        ('Trooper', 'halfp', '12.5/1', None),
        ('Trooper', 'late', '3,5', (3, 4)),
        ('', 'plain', '2', None),
    ], None, []),
    ('gold_single', (2, 2), [('Trooper', 'hull', '10,20', None)], None, []),
    ('gold_abilities', None, [], '2', [
        ('Shield', None, None, None),
        ('Heal', '10', '2,6', None),
        ('Boost', '20,40', None, None),
        ('Blink', '30', None, (0, 2)),
    ]),
    ('gold_wide', None, [], '1', [
        ('Near', '30', None, None),
        ('Edge', '10', None, None),
        ('Far', '60', None, None),
    ]),
    ('gold_none', None, [], '0', [('Heal', '10', None, None)]),
    ('gold_fractions', None, [], '1', [
        ('A', '2.3', None, None),
        ('B', '0.7', None, None),
        ('Z', '0,0', None, None),
    ]),
]


# Sixteen seeds spread over the 32-bit range (the first step of a small
# seed gives a small draw).
SEEDS = [s32(i * 0x9E3779B1) for i in range(16)]


def level_range(levels):
    return levels if levels else (0, 4)


def roll(template, level, seed):
    name, levels, stats, count_text, abilities = template
    lowest, highest = level_range(levels)
    if level != 255 and not (lowest <= level <= highest):
        return None
    value_level = 0 if level == 255 else level
    out = []
    for target, stat, text, own in stats:
        if '/' not in text:
            low, high, percent = parse_range(text)
            if own and not (own[0] <= value_level <= own[1]):
                continue
            value = f32(round_even(interpolate(level, lowest, highest, low, high)))
            out.append((target, stat, value if percent else 0.0, 0.0 if percent else value, low, high))
            continue
        if own and not (own[0] <= value_level <= own[1]):
            continue
        pieces = text.split('/')
        if value_level < 1 or value_level > len(pieces):
            continue
        piece = pieces[value_level - 1]
        if '%' in piece:
            out.append((target, stat, decimal(piece.split('%')[0]), 0.0, 0.0, 0.0))
        else:
            out.append((target, stat, 0.0, decimal(piece), 0.0, 0.0))
    candidates = []
    total = 0.0
    mandatory = 0
    count = -1
    if count_text is not None:
        low, high, _ = parse_range(count_text)
        count = round_even(interpolate(level, lowest, highest, low, high))
    for ability, weight_text, amount_text, own in abilities:
        if own and not (own[0] <= value_level <= own[1]):
            continue
        if weight_text is None:
            candidates.insert(0, [ability, None, amount_text])
            mandatory += 1
            continue
        low, high, _ = parse_range(weight_text)
        weight = interpolate(level, lowest, highest, low, high)
        if weight == 0:
            continue
        candidates.append([ability, weight, amount_text])
        total = add(total, weight)
    if count == -1:
        count = len(candidates)
    if (count & 0xFFFFFFFF) > len(candidates):
        count = len(candidates)
    rolled = []
    for _ in range(count):
        if mandatory > 0:
            mandatory -= 1
            chosen = 0
        else:
            x, seed = draw(0.0, total, seed)
            chosen = None
            last_positive = None
            for i, (_, weight, _) in enumerate(candidates):
                if weight > 0:
                    last_positive = i
                if not x > weight:
                    chosen = i
                    break
                x = sub(x, weight)
            if chosen is None:
                chosen = last_positive if last_positive is not None else len(candidates) - 1
            total = sub(total, candidates[chosen][1])
        ability, _, amount_text = candidates.pop(chosen)
        if amount_text is not None:
            low, high, _ = parse_range(amount_text)
            rolled.append('%s=%d' % (ability, round_even(interpolate(level, lowest, highest, low, high))))
        else:
            rolled.append(ability)
    return out, (rolled if count else None)


def item_row(template, level, seed):
    result = roll(template, level, seed)
    head = 'item %s %d %d ->' % (template[0], level, seed)
    if result is None:
        return head + ' none'
    stats, abilities = result
    parts = ['%s:%s:%s:%s:%s:%s' % (t or '-', s, bits(p), bits(a), bits(lo), bits(hi))
             for t, s, p, a, lo, hi in stats]
    text = head + ' stats(' + ' '.join(parts) + ')'
    text += ' abilities(' + ('-' if abilities is None else ' '.join(abilities)) + ')'
    return text


def template_text(template):
    name, levels, stats, count_text, abilities = template
    lines = ['item %s {' % name]
    if levels:
        lines.append('\tlevels = %d,%d' % levels)
    if stats:
        lines.append('\tstats {')
        for target, stat, text, own in stats:
            entry = '\t\t%s%s = "%s"' % (target + ' ' if target else '', stat, text)
            if own:
                entry += ' { levels = %d,%d }' % own
            lines.append(entry)
        lines.append('\t}')
    if abilities or count_text is not None:
        lines.append('\tabilities {')
        if count_text is not None:
            lines.append('\t\tcount = "%s"' % count_text)
        for ability, weight_text, amount_text, own in abilities:
            body = ['icon = 1,2']
            if amount_text is not None:
                body.append('amount = "%s"' % amount_text)
            if own:
                body.append('levels = %d,%d' % own)
            value = ' = "%s"' % weight_text if weight_text is not None else ''
            lines.append('\t\t%s%s { %s }' % (ability, value, '; '.join(body)))
        lines.append('\t}')
    lines.append('}')
    return '\n'.join(lines) + '\n'


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'data')
    rows = []
    for level, lowest, highest, low, high in [(0, 0, 4, 10, 20), (2, 0, 4, 10, 20), (4, 0, 4, 10, 20),
                                              (255, 0, 4, 10, 20), (3, 1, 3, 0.1, 0.7), (2, 2, 2, 7, 9),
                                              (1, 0, 3, 1, 2)]:
        rows.append('interp %d %d %d %s %s -> %s' % (level, lowest, highest, bits(low), bits(high),
                                                     bits(interpolate(level, lowest, highest, f32(low), f32(high)))))
    for low, high, seed in [(0, 100, 0), (0, 100, 1), (0, 100, -1), (0, 100, 0x7FFFFFFF), (5, 7, 12345),
                            (2.9, 3.9, 77), (0, 0, 5), (-3, 3, 99)]:
        value, new_seed = draw(f32(low), f32(high), seed)
        rows.append('draw %s %s %d -> %s %d' % (bits(low), bits(high), seed, bits(value), new_seed))
    for template in TEMPLATES:
        for level in [0, 1, 2, 3, 4, 255]:
            for seed in SEEDS:
                rows.append(item_row(template, level, seed))
    # A draw of the whole total (3.000) passes both weights through
    # rounding: the pick ends on the last entry of positive weight.
    overshoot = next(seed for seed in range(1 << 20) if draw(0.0, 3.0, seed)[0] == 3.0)
    rows.append(item_row(TEMPLATES[-1], 0, overshoot))
    with open(os.path.join(folder, 'item_golden.dt'), 'w', newline='\n') as out:
        out.write('// Written by tools/item_roll_golden.py: the templates of its rows.\n')
        for template in TEMPLATES:
            out.write(template_text(template))
    with open(os.path.join(folder, 'item_roll_golden.txt'), 'w', newline='\n') as out:
        out.write('# Written by tools/item_roll_golden.py.\n')
        for row in rows:
            out.write(row + '\n')


if __name__ == '__main__':
    main()
