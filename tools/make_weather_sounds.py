#!/usr/bin/env python3
"""Writes the weather's sounds of the default data set with Python's wave module.

data/sounds/effects/rain/rain_loop.wav: the rain, 1.5 s of seeded white noise
through a one-pole low-pass (coefficient 0.35), its last 0.1 s faded into
its first so that the loop has no seam.
data/sounds/effects/lightning/thunder01.wav to thunder03.wav: thunder, 1.2 s
of seeded noise through a heavy low-pass (coefficients 0.04, 0.03, 0.05),
a 30 ms rise and an exponential fall (time constants 0.35, 0.45, 0.3 s).
All 22,050 Hz mono 16-bit.

  make_weather_sounds.py                 writes the files under the checkout's data/
  make_weather_sounds.py --stdout PATH   writes the bytes of that file (relative to data/)
"""
import math
import random
import sys

from wav_files import RATE, main, wav_bytes


def lowpass_noise(seed, count, coefficient):
    rng = random.Random(seed)
    value = 0.0
    out = []
    for _ in range(count):
        value += coefficient * (rng.uniform(-1.0, 1.0) - value)
        out.append(value)
    return out


def clip16(x):
    return max(-32767, min(32767, int(round(x))))


def rain_samples():
    count = int(RATE * 1.5)
    fade = int(RATE * 0.1)
    noise = lowpass_noise(150, count + fade, 0.35)
    out = []
    for i in range(count):
        x = noise[i]
        if i < fade:
            # The tail beyond the loop's end fades into its start.
            t = i / fade
            x = x * t + noise[count + i] * (1.0 - t)
        out.append(clip16(14000.0 * x))
    return out


def thunder_samples(seed, coefficient, decay):
    count = int(RATE * 1.2)
    rise = int(RATE * 0.03)
    noise = lowpass_noise(seed, count, coefficient)
    peak = max(abs(x) for x in noise) or 1.0
    out = []
    for i in range(count):
        envelope = min(1.0, i / rise) * math.exp(-(i / RATE) / decay)
        out.append(clip16(26000.0 * envelope * noise[i] / peak))
    return out


FILES = {
    "sounds/effects/rain/rain_loop.wav": lambda: wav_bytes(rain_samples()),
    "sounds/effects/lightning/thunder01.wav": lambda: wav_bytes(thunder_samples(1501, 0.04, 0.35)),
    "sounds/effects/lightning/thunder02.wav": lambda: wav_bytes(thunder_samples(1502, 0.03, 0.45)),
    "sounds/effects/lightning/thunder03.wav": lambda: wav_bytes(thunder_samples(1503, 0.05, 0.3)),
}


if __name__ == "__main__":
    sys.exit(main(FILES))
