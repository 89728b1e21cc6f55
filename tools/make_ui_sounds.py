#!/usr/bin/env python3
"""Writes the interface's sounds of the default data set with Python's wave module.

data/sounds/effects/minimapping/ping.wav: the map ping, a 0.3 s tone of
1,320 Hz falling to 880 Hz, 22,050 Hz mono 16-bit, with a 10 ms rise and a
linear fall to silence.

  make_ui_sounds.py                 writes the files under the checkout's data/
  make_ui_sounds.py --stdout PATH   writes the bytes of that file (relative to data/)
"""
import math
import sys

from wav_files import RATE, main, wav_bytes


def ping_samples():
    count = int(RATE * 0.3)
    rise = int(RATE * 0.01)
    phase = 0.0
    out = []
    for i in range(count):
        t = i / count
        frequency = 1320.0 - 440.0 * t
        phase += 2.0 * math.pi * frequency / RATE
        envelope = min(1.0, i / rise) * (1.0 - t)
        out.append(int(round(12000.0 * envelope * math.sin(phase))))
    return out


FILES = {
    "sounds/effects/minimapping/ping.wav": lambda: wav_bytes(ping_samples()),
}


if __name__ == "__main__":
    sys.exit(main(FILES))
