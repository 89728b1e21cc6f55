#!/usr/bin/env python3
"""Golden vectors for the deterministic float (TFixp).

An implementation independent of the C++ code:
- conversions, square root, fractional part and the parser's extended
  precision come from exact rational arithmetic (fractions) and integer roots;
- the table routines and the decimal text model each binary32 step: the two
  binary32 operands are combined in double and rounded to binary32, which is
  exact for + - * / (53 >= 2 * 24 + 2);
- the quarter-wave table follows its rule with mpmath's sine.

  fixp_golden.py [OUT]     writes the golden table (default tests/data/fixp_golden.txt)
  fixp_golden.py --table   prints the quarter-wave table as C++ initialisers

Row format: a routine name, its inputs, "->", its outputs; numbers in hex
(bit patterns, two's complement integers), sine-table steps in decimal.
Every text (FixpToText's output, the parsers' input) comes last, after
"-> ", and runs to the end of the line.
"""
import math
import random
import struct
import sys
from decimal import Decimal, ROUND_HALF_EVEN
from fractions import Fraction

import mpmath

SIGN = 0x80000000
EXP = 0x7F800000
QUIET = 0x00400000
DEFAULT_NAN = 0xFFC00000
INT_MAX = 2147483647
INT_MIN = -2147483648


# ---- exact values and rounding ----------------------------------------------

def is_nan(u):
    return (u & 0x7FFFFFFF) > EXP


def is_inf(u):
    return (u & 0x7FFFFFFF) == EXP


def exact(u):
    """The rational value of a finite binary32 pattern."""
    e = (u >> 23) & 0xFF
    m = u & 0x7FFFFF
    if e == 0:
        v = Fraction(m, 2 ** 149)
    else:
        v = Fraction(m | 0x800000) * Fraction(2) ** (e - 150)
    return -v if u & SIGN else v


def round_f32(v, negative_zero=False):
    """Rounds a rational to binary32: nearest, ties to even, gradual underflow."""
    if v == 0:
        return SIGN if negative_zero else 0
    sign = SIGN if v < 0 else 0
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    # 2^e <= a < 2^(e+1); the last kept bit weighs 2^(e-23), at least 2^-149.
    q = max(e - 23, -149)
    scaled = a / Fraction(2) ** q
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n & 1):
        n += 1
    if n >= 2 ** 24:
        n //= 2
        q += 1
    if n < 2 ** 23:  # subnormal (or zero after rounding)
        return sign | n
    be = q + 150
    if be >= 255:
        return sign | EXP
    return sign | (be << 23) | (n & 0x7FFFFF)


def round_prec(v, bits):
    """Rounds a rational to a significand of the given bits (no range limit)."""
    if v == 0:
        return Fraction(0)
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    q = e - (bits - 1)
    scaled = a / Fraction(2) ** q
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n & 1):
        n += 1
    r = Fraction(n) * Fraction(2) ** q
    return -r if v < 0 else r


def double_bits(d):
    return struct.unpack('<Q', struct.pack('<d', d))[0]


def bits_double(u):
    return struct.unpack('<d', struct.pack('<Q', u))[0]


# ---- binary32 arithmetic as the x86 unit does it ----------------------------

MAX_HALF = Fraction(2 ** 128 - 2 ** 103)  # halfway above the largest finite


def to_f32_from_double(d):
    if math.isnan(d):
        return DEFAULT_NAN
    if math.isinf(d):
        return (SIGN if d < 0 else 0) | EXP
    neg = math.copysign(1.0, d) < 0
    if d == 0:
        return SIGN if neg else 0
    if abs(Fraction(d)) >= MAX_HALF:
        return (SIGN if neg else 0) | EXP
    return struct.unpack('<I', struct.pack('<f', d))[0]


def f32_double(u):
    return struct.unpack('<f', struct.pack('<I', u))[0]


def binop(a, b, op):
    if is_nan(a):
        return a | QUIET
    if is_nan(b):
        return b | QUIET
    x, y = f32_double(a), f32_double(b)
    if op == '+':
        r = x + y
    elif op == '-':
        r = x - y
    elif op == '*':
        r = x * y
    else:
        if y == 0:
            if x == 0 or math.isnan(x):
                return DEFAULT_NAN
            neg = (math.copysign(1.0, x) < 0) != (math.copysign(1.0, y) < 0)
            return (SIGN if neg else 0) | EXP
        r = x / y
    return to_f32_from_double(r)


def add(a, b): return binop(a, b, '+')
def sub(a, b): return binop(a, b, '-')
def mul(a, b): return binop(a, b, '*')
def div(a, b): return binop(a, b, '/')
def neg(a): return a ^ SIGN
def fabs(a): return a & 0x7FFFFFFF


def eq(a, b):
    return not is_nan(a) and not is_nan(b) and f32_double(a) == f32_double(b)


def gt(a, b):
    return not is_nan(a) and not is_nan(b) and f32_double(a) > f32_double(b)


def ge(a, b):
    return not is_nan(a) and not is_nan(b) and f32_double(a) >= f32_double(b)


def less(a, b):
    return not ge(a, b)


# ---- integer routines (exact references) ------------------------------------

def from_int(i):
    return round_f32(Fraction(i))


def to_int_trunc(u):
    if is_nan(u):
        return INT_MAX
    if is_inf(u):
        return INT_MIN if u & SIGN else INT_MAX
    t = math.trunc(exact(u))
    return max(INT_MIN, min(INT_MAX, t))


def to_int(u):
    if is_nan(u):
        return INT_MAX
    if is_inf(u):
        return INT_MIN if u & SIGN else INT_MAX
    t = round(exact(u))  # Fraction rounds half to even
    return max(INT_MIN, min(INT_MAX, t))


def frac(u):
    if is_nan(u):
        return (u & 0x7FFFFFFF) | QUIET
    if is_inf(u):
        return 0
    a = abs(exact(u))
    return round_f32(a - math.floor(a))


def from_double_bits(d):
    e = (d >> 52) & 0x7FF
    m = d & ((1 << 52) - 1)
    sign = SIGN if d >> 63 else 0
    if e == 0x7FF:
        return sign | EXP if m == 0 else sign | EXP | QUIET | (m >> 29)
    return round_f32(Fraction(bits_double(d)), negative_zero=bool(sign))


def to_double_bits(u):
    sign = (u & SIGN) << 32
    if is_nan(u):
        return sign | (0x7FF << 52) | (1 << 51) | ((u & 0x7FFFFF) << 29)
    if is_inf(u):
        return sign | (0x7FF << 52)
    if u & 0x7FFFFFFF == 0:
        return sign
    return double_bits(float(exact(u)))


def sqrt_ref(u):
    if u & 0x7FFFFFFF == 0:
        return u
    if is_nan(u):
        return u | QUIET
    if u & SIGN:
        return DEFAULT_NAN
    if is_inf(u):
        return u
    v = exact(u)
    k = 200  # v * 4^k is an integer for every binary32
    n = v * Fraction(4) ** k
    assert n.denominator == 1
    s = math.isqrt(n.numerator)
    # Sticky half unit far below the 24 kept bits marks an inexact root.
    return round_f32(Fraction(2 * s + (0 if s * s == n.numerator else 1), 2 ** (k + 1)))


# ---- quarter-wave table -----------------------------------------------------

PI = 0x40490FDB
HALF_PI = div(PI, 0x40000000)
E_CONST = 0x402DF854
ONE = 0x3F800000
TWO = 0x40000000
THRESHOLD = 0x33D6BF95


def table_entry(k):
    angle = div(mul(from_int(2 * k), PI), from_int(4096))
    mpmath.mp.prec = 300
    man, exp = mpmath.sin(mpmath.mpf(f32_double(angle))).man_exp
    sd = float(Fraction(man) * Fraction(2) ** exp)  # nearest double
    d = exact(to_f32_from_double(sd))
    # Exact: the denominator is a power of two and the context keeps 200 digits.
    text = Decimal(d.numerator) / Decimal(d.denominator)
    six = text.quantize(Decimal('0.000001'), rounding=ROUND_HALF_EVEN)
    return round_f32(Fraction(six))


def build_table():
    import decimal
    decimal.getcontext().prec = 200
    return [table_entry(k) for k in range(1025)]


Q = None


def sin_table(step):
    i = step & 4095
    if i < 1024:
        return Q[i]
    if i < 2048:
        return Q[2048 - i]
    if i < 3072:
        return neg(Q[i - 2048])
    return neg(Q[4096 - i])


# ---- table and series routines (step models) --------------------------------

def negative_angle(x):
    return bool(x & SIGN) and not is_nan(x)


def fsin(x):
    if negative_angle(x):
        return neg(fsin(neg(x)))
    t = div(mul(mul(x, TWO), from_int(1024)), PI)
    n = to_int_trunc(t)
    a = sin_table(n)
    b = sin_table(n + 1)
    u = sub(t, from_int(n))
    return add(a, mul(sub(b, a), u))


def fcos(x):
    if negative_angle(x):
        return fcos(neg(x))
    t = div(mul(mul(x, TWO), from_int(1024)), PI)
    n = to_int_trunc(t)
    a = sin_table(n + 1024)
    b = sin_table(n + 1025)
    u = sub(t, from_int(n))
    return add(a, mul(sub(b, a), u))


def fasin(x):
    minus_one = neg(ONE)
    if is_nan(x) or gt(x, ONE):
        c0 = ONE
    elif less(x, minus_one):
        c0 = minus_one
    else:
        c0 = x
    c = fabs(c0)
    lo, hi = 0, 1024
    while hi != lo + 1:
        mid = (lo + hi) // 2
        if less(c, Q[mid]):
            hi = mid
        else:
            lo = mid
    g = add(from_int(lo), div(mul(sub(from_int(hi), from_int(lo)), sub(c, Q[lo])), sub(Q[hi], Q[lo])))
    r = div(mul(g, PI), from_int(2048))
    return r | (c0 & SIGN)


def facos(x):
    return sub(HALF_PI, fasin(x))


def fatan(x):
    if eq(x, 0):
        return 0
    d = sqrt_ref(add(mul(x, x), ONE))
    if d == EXP:  # x * x overflowed: the limit of x / (d + 1)
        g = ONE | (x & SIGN)
    else:
        g = div(x, add(d, ONE))
    h = sqrt_ref(add(ONE, mul(g, g)))
    r = div(g, add(h, ONE))
    v = mul(r, r)
    s, num, den = r, r, ONE
    for i in range(512):
        den = add(den, TWO)
        num = mul(num, v)
        term = div(num, den)
        if less(fabs(term), THRESHOLD):
            break
        s = sub(s, term) if i % 2 == 0 else add(s, term)
    return mul(s, from_int(4))


def fatan2(y, x):
    if eq(y, 0) and eq(x, 0):
        return 0
    if less(fabs(y), fabs(x)):
        a = fatan(div(y, x))
    else:
        t = fatan(div(x, y))
        # On the y axis t is a zero of either sign: y gives the side.
        upper = gt(y, 0) if eq(t, 0) else gt(t, 0)
        a = sub(HALF_PI, t) if upper else sub(neg(HALF_PI), t)
    if less(x, 0):
        a = add(a, PI) if ge(y, 0) else sub(a, PI)
    return a


def int_power(p, n):
    r = ONE
    while n != 0:
        if n & 1:
            r = mul(p, r)
        n //= 2
        p = mul(p, p)
    return r


def fexp(x):
    if is_nan(x):
        return x | QUIET
    if eq(x, 0):
        return ONE
    m = fabs(x)
    r = int_power(E_CONST, to_int_trunc(m))
    f = frac(m)
    if not eq(f, 0):
        t, k, n, s = ONE, ONE, f, ONE
        while True:
            t = div(t, k)
            term = mul(n, t)
            k = add(k, ONE)
            n = mul(n, f)
            if less(fabs(term), THRESHOLD):
                break
            s = add(s, term)
        r = mul(s, r)
    return div(ONE, r) if x & SIGN else r


def flog(x):
    if is_nan(x):
        return x | QUIET
    if eq(x, 0):
        return SIGN | EXP
    if x & SIGN:
        return DEFAULT_NAN
    if x == EXP:
        return EXP
    if eq(x, ONE):
        return 0
    big = gt(x, ONE)
    z = div(ONE, x) if big else x
    y = sub(ONE, z)
    s, p, k = y, y, ONE
    while True:
        k = add(k, ONE)
        p = mul(p, y)
        term = div(p, k)
        if less(fabs(term), THRESHOLD):
            break
        s = add(s, term)
    return s if big else neg(s)


def fpow(a, b):
    if eq(a, 0):
        return 0
    if eq(a, ONE):
        return ONE
    if b & SIGN:
        return fexp(mul(b, flog(a)))
    r = int_power(a, to_int_trunc(b))
    f = frac(b)
    if eq(f, 0):
        return r
    return mul(r, fexp(mul(flog(a), f)))


def remap(x, x0, x1, y0, y1):
    return add(y0, div(mul(sub(y1, y0), sub(x, x0)), sub(x1, x0)))


def to_text(u):
    special = {0x7F800000: '#+INF', 0xFF800000: '#-INF', 0x7FC00000: '#QNAN', 0xFFC00000: '#-IND'}
    if u in special:
        return special[u]
    if less(u, 0) and not is_nan(u):  # below zero, ordered
        if u == 0xFF7FFFFF:
            s = str(to_int_trunc(u))
        else:
            s = '-' + str(to_int_trunc(neg(u)))
    else:
        s = str(to_int_trunc(u))
    f = frac(u)
    if not eq(f, 0):
        s += '.'
        ten = from_int(10)
        while gt(f, 0):
            f = mul(f, ten)
            s += chr(48 + to_int_trunc(f))
            f = frac(f)
    return s


# ---- parser (64-bit significand steps) --------------------------------------

def parse_real(text, skip):
    """Returns (rational value, characters consumed)."""
    i = 0
    n = len(text)
    if skip:
        while i < n and text[i] not in '+-.0123456789':
            i += 1
    if i >= n:
        return Fraction(0), i
    negative = False
    if text[i] in '+-':
        negative = text[i] == '-'
        i += 1
    iv = 0
    while i < n and text[i].isdigit():
        iv = (iv * 10 + ord(text[i]) - 48) & 0xFFFFFFFF
        i += 1
    if iv >= 2 ** 31:
        iv -= 2 ** 32
    f, s = Fraction(0), Fraction(1)
    if i < n and text[i] == '.':
        i += 1
        while i < n and text[i].isdigit():
            f = round_prec(round_prec(round_prec(f * 10, 64) + ord(text[i]), 64) - 48, 64)
            s = round_prec(s * 10, 64)
            i += 1
    if f != 0:
        r = round_prec(round_prec(f / s, 64) + iv, 64)
        return (-r if negative else r), i
    if negative:
        iv = -iv
        if iv == 2 ** 31:
            iv = INT_MIN
    return Fraction(iv), i


def x87_bits(v):
    """Sign-exponent word and 64-bit significand of an extended value."""
    if v == 0:
        return 0, 0
    sign = 0x8000 if v < 0 else 0
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    sig = a / Fraction(2) ** (e - 63)
    assert sig.denominator == 1
    return sign | (e + 16383), sig.numerator


def fixp_parse(text):
    specials = {'+INF': 0x7F800000, '-INF': 0xFF800000, 'QNAN': 0x7FC00000, '-IND': 0xFFC00000}
    if text.startswith('#') and text[1:5] in specials:
        return specials[text[1:5]]
    v, _ = parse_real(text, True)
    return round_f32(v)


# ---- inputs -----------------------------------------------------------------

def f32_inputs(rng, count, lo_exp=-149, hi_exp=127, specials=True):
    out = []
    if specials:
        out += [0, SIGN, 1, SIGN | 1, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0xFF7FFFFF,
                EXP, SIGN | EXP, 0x7FC00000, DEFAULT_NAN, 0x7F800001, 0xFFA00005,
                0x3F800000, 0xBF800000, 0x3F000000, 0x3FC00000, 0xBFC00000,
                0x40200000, 0x40600000, 0x4B000000, 0x4B000001, 0x4AFFFFFF,
                0x4EFFFFFF, 0x4F000000, 0xCF000000, 0xCF000001, 0x3EFFFFFF, 0x3F000001]
    while len(out) < count:
        kind = rng.random()
        if kind < 0.1:
            out.append(rng.getrandbits(23) | (rng.getrandbits(1) << 31))  # subnormal
        else:
            e = rng.randint(max(lo_exp, -126), hi_exp) + 127
            out.append((rng.getrandbits(1) << 31) | (e << 23) | rng.getrandbits(23))
    return out


def finite_range(rng, count, lo, hi):
    """Binary32 values spread evenly over [lo, hi]."""
    return [round_f32(Fraction(rng.uniform(lo, hi))) for _ in range(count)]


def hex32(u):
    return '%08x' % (u & 0xFFFFFFFF)


def hex64(u):
    return '%016x' % (u & 0xFFFFFFFFFFFFFFFF)


def main():
    global Q
    Q = build_table()
    if len(sys.argv) > 1 and sys.argv[1] == '--table':
        for i in range(0, 1025, 8):
            print('    ' + ' '.join('0x%08Xu,' % q for q in Q[i:i + 8]))
        return
    out_path = sys.argv[1] if len(sys.argv) > 1 else 'tests/data/fixp_golden.txt'
    rng = random.Random(20240611)
    rows = []

    ints = [0, 1, -1, 2, 16777216, 16777217, 16777218, 16777219, -16777217, 33554435,
            INT_MAX, INT_MIN, INT_MIN + 1, 2147483520, 2147483584, 2147483583]
    ints += [rng.randint(INT_MIN, INT_MAX) for _ in range(150)]
    ints += [rng.randint(-(1 << 26), 1 << 26) for _ in range(80)]
    for i in ints:
        rows.append('fromint %s -> %s' % (hex32(i), hex32(from_int(i))))
    uints = [0, 1, 0xFFFFFFFF, 0x80000000, 0xFFFFFF80, 0xFFFFFF7F, 0x01000001, 0x01000003]
    uints += [rng.getrandbits(32) for _ in range(120)]
    for u in uints:
        for neg_flag in (0, 1):
            v = Fraction(-u if neg_flag else u)
            rows.append('fromuint %s %d -> %s' % (hex32(u), neg_flag, hex32(round_f32(v, negative_zero=bool(neg_flag)))))
    i64s = [0, 1, -1, 2 ** 63 - 1, -2 ** 63, 2 ** 24 + 1, (2 ** 24 + 1) << 30, -((2 ** 24 + 3) << 38),
            2 ** 62 + 2 ** 38, 2 ** 62 + 2 ** 38 + 1]
    i64s += [rng.randint(-2 ** 63, 2 ** 63 - 1) for _ in range(150)]
    i64s += [rng.randint(-2 ** 40, 2 ** 40) for _ in range(80)]
    for i in i64s:
        rows.append('fromint64 %s -> %s' % (hex64(i), hex32(round_f32(Fraction(i)))))

    doubles = [0, 1 << 63, double_bits(1.0), double_bits(-1.0), double_bits(0.1),
               double_bits(float('inf')), double_bits(float('-inf')),
               0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0x7FF7FFFFFFFFFFFF,
               double_bits(3.4028235677973366e38), double_bits(3.4028235677973362e38),
               double_bits(2.0 ** -149), double_bits(2.0 ** -150), double_bits(2.0 ** -150 * 1.0000001),
               double_bits(2.0 ** -151), double_bits(1e-300), double_bits(-1e300), 1,
               double_bits(1 + 2.0 ** -24), double_bits(1 + 2.0 ** -24 + 2.0 ** -52),
               double_bits(1 + 3 * 2.0 ** -24), double_bits(2.0 ** -126 - 2.0 ** -150)]
    for _ in range(200):
        e = rng.randint(-160, 140) + 1023
        doubles.append((rng.getrandbits(1) << 63) | (e << 52) | rng.getrandbits(52))
    for _ in range(40):  # exact halfway cases
        m = rng.getrandbits(24) | (1 << 24) | 1
        e = rng.randint(-100, 100)
        doubles.append(double_bits(math.ldexp(m, e)))
    for d in doubles:
        rows.append('fromdouble %s -> %s' % (hex64(d), hex32(from_double_bits(d))))

    general = f32_inputs(rng, 300)
    for u in general:
        rows.append('todouble %s -> %s' % (hex32(u), hex64(to_double_bits(u))))
    ints_around = [round_f32(Fraction(k, 2)) for k in range(-9, 10)] + \
        [round_f32(Fraction(k, 4)) for k in range(-9, 10)] + \
        [0x4F000000, 0xCF000000, 0x4EFFFFFF, 0xCEFFFFFF, 0xCF000001, 0x4F000001]
    for u in general + ints_around + finite_range(rng, 100, -1e6, 1e6):
        rows.append('trunc %s -> %s' % (hex32(u), hex32(to_int_trunc(u))))
        rows.append('toint %s -> %s' % (hex32(u), hex32(to_int(u))))
        rows.append('frac %s -> %s' % (hex32(u), hex32(frac(u))))
    for _ in range(100):
        i = rng.choice([rng.randint(-1000, 1000), rng.randint(INT_MIN, INT_MAX)])
        u = rng.choice(general)
        if not is_nan(u):
            rows.append('mulint %s %s -> %s' % (hex32(i), hex32(u), hex32(mul(u, from_int(i)))))

    for u in general + finite_range(rng, 150, 0, 100):
        rows.append('sqrt %s -> %s' % (hex32(u), hex32(sqrt_ref(u))))

    for step in list(range(-5, 6)) + [1023, 1024, 1025, 2047, 2048, 2049, 3071, 3072, 3073, 4095,
                                       4096, 4097, INT_MIN, INT_MAX] + [rng.randint(-20000, 20000) for _ in range(200)]:
        rows.append('sintable %d -> %s' % (step, hex32(sin_table(step))))

    angles = finite_range(rng, 200, -7, 7) + finite_range(rng, 60, -1000, 1000) + \
        [0, SIGN, 1, 0x3F800000, PI, HALF_PI, neg(PI), neg(HALF_PI), 0x7FC00000, EXP]
    # Both signs of angles inside and around the first table steps, where a
    # truncated negative step interpolates the wrong way.
    step = div(PI, from_int(2048))
    near_zero = [round_f32(Fraction(k, 10000)) for k in (1, 5, 10, 15, 16, 23, 31, 46)] + \
        [mul(step, round_f32(Fraction(k, 4))) for k in (1, 2, 3, 4, 5, 6, 7, 9)] + \
        [0x3F490FDB, 0x40490FDA, 0x40C90FDB, 0x447A0000, 0xFFC00000]
    angles += near_zero + [neg(u) for u in near_zero]
    for u in angles:
        rows.append('sin %s -> %s' % (hex32(u), hex32(fsin(u))))
        rows.append('cos %s -> %s' % (hex32(u), hex32(fcos(u))))
    unit = finite_range(rng, 200, -1.1, 1.1) + [0, SIGN, ONE, neg(ONE), TWO, neg(TWO), 0x7FC00000,
                                                EXP, SIGN | EXP, 1, 0x3F7FFFFF] + Q[::97]
    for u in unit:
        rows.append('asin %s -> %s' % (hex32(u), hex32(fasin(u))))
        rows.append('acos %s -> %s' % (hex32(u), hex32(facos(u))))
    for u in finite_range(rng, 150, -10, 10) + finite_range(rng, 50, -1e6, 1e6) + \
            [0, SIGN, ONE, neg(ONE), 1, 0x5F800000, 0x5F7FFFFF, 0x7F7FFFFF, EXP, SIGN | EXP, 0x7FC00000]:
        rows.append('atan %s -> %s' % (hex32(u), hex32(fatan(u))))
    pairs = [(0, 0), (SIGN, 0), (0, SIGN), (0, neg(ONE)), (SIGN, neg(ONE)), (ONE, 0), (neg(ONE), 0),
             (ONE, ONE), (ONE, neg(ONE)), (neg(ONE), neg(ONE)), (EXP, ONE), (ONE, EXP), (ONE, SIGN | EXP),
             (0x7FC00000, ONE), (ONE, 0x7FC00000)]
    pairs += list(zip(finite_range(rng, 250, -100, 100), finite_range(rng, 250, -100, 100)))
    for y, x in pairs:
        rows.append('atan2 %s %s -> %s' % (hex32(y), hex32(x), hex32(fatan2(y, x))))
    for u in finite_range(rng, 200, -20, 20) + finite_range(rng, 50, -100, 100) + \
            [0, SIGN, ONE, neg(ONE), TWO, neg(TWO), 1, EXP, SIGN | EXP, 0x7FC00000, 0x42B20000, 0x42C80000]:
        rows.append('exp %s -> %s' % (hex32(u), hex32(fexp(u))))
    for u in finite_range(rng, 200, 0.05, 20) + finite_range(rng, 60, 20, 1000) + \
            [ONE, TWO, 0x3F800001, 0x3F7FFFFF, E_CONST, 0, SIGN, neg(ONE), EXP, SIGN | EXP, 0x7FC00000]:
        rows.append('log %s -> %s' % (hex32(u), hex32(flog(u))))
    ppairs = [(0, neg(ONE)), (SIGN, ONE), (ONE, 0x7FC00000), (ONE, neg(TWO)), (neg(TWO), from_int(3)),
              (neg(TWO), from_int(4)), (TWO, 0x42000000), (TWO, SIGN), (TWO, 0x3F000000), (0x40400000, EXP),
              (0x3F000000, EXP), (TWO, 0x7FC00000), (0x7FC00000, TWO)]
    ppairs += list(zip(finite_range(rng, 150, 0.1, 10), finite_range(rng, 150, -5, 5)))
    ppairs += [(from_int(rng.randint(-9, 9)), from_int(rng.randint(0, 9))) for _ in range(40)]
    for a, b in ppairs:
        rows.append('pow %s %s -> %s' % (hex32(a), hex32(b), hex32(fpow(a, b))))
    for _ in range(60):
        args = finite_range(rng, 5, -100, 100)
        rows.append('remap %s -> %s' % (' '.join(hex32(a) for a in args), hex32(remap(*args))))

    texts = general + finite_range(rng, 100, -1000, 1000) + \
        [round_f32(Fraction(1, 10)), round_f32(Fraction(1, 1000)), div(TWO, 0x40400000), 0xFF7FFFFF,
         round_f32(Fraction(10 ** 10)), round_f32(Fraction(-10 ** 10)), 0x3FC00000, 0xBF000000,
         0x7FC00001, 0xFFC00001]
    for u in texts:
        rows.append('text %s -> %s' % (hex32(u), to_text(u)))

    parse_texts = ['', '  x-12.50', '1e5', '-0', '.5', '-.5', '+7', '0.1', '0.001', '3.14159265358979',
                   '-0.000', '12345678.9', '16777217', '16777217.0', '16777216.5', '0.33333333333333333333',
                   '4294967295', '3000000000', '-2147483648', '2147483647.75', '1.00000005960464477539',
                   '#+INF', '#-INF', '#QNAN', '#-IND', '#-INDx', '#INF', 'abc', '-', '+', '.', '1.', '-1.',
                   '1.5e3', '007', 'x 99.25 y']
    for _ in range(120):
        ip = rng.randint(0, 10 ** rng.randint(0, 9))
        fd = ''.join(rng.choice('0123456789') for _ in range(rng.randint(0, 12)))
        s = rng.choice(['', '-', '+']) + str(ip) + ('.' + fd if fd or rng.random() < 0.2 else '')
        parse_texts.append(s)
    for _ in range(60):  # exact halves of binary32 neighbours
        u = round_f32(Fraction(rng.uniform(0, 1000)))
        mid = (exact(u) + exact(u + 1)) / 2
        d = mid.denominator.bit_length() - 1
        parse_texts.append(str(Decimal(mid.numerator * 5 ** d) / Decimal(10 ** d)))
    for t in parse_texts:
        rows.append('parse %s ->%s%s' % (hex32(fixp_parse(t)), ' ', t))
    for t in parse_texts:
        if t.startswith('#'):
            continue
        for skip in (0, 1):
            v, used = parse_real(t, bool(skip))
            se, sig = x87_bits(v)
            rows.append('real %d %04x %016x %d ->%s%s' % (skip, se, sig, used, ' ', t))

    with open(out_path, 'w') as f:
        f.write('# Deterministic-float golden vectors, written by tools/fixp_golden.py.\n')
        for r in rows:
            f.write(r + '\n')
    print('%d rows to %s' % (len(rows), out_path))


if __name__ == '__main__':
    main()
