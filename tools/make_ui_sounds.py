#!/usr/bin/env python3
"""Writes the interface's sounds of the default data set with Python's wave module.

data/sounds/effects/minimapping/ping.wav: the map ping, a 0.3 s tone of
1,320 Hz falling to 880 Hz, 22,050 Hz mono 16-bit, with a 10 ms rise and a
linear fall to silence.

  make_ui_sounds.py                 writes the files under the checkout's data/
  make_ui_sounds.py --stdout PATH   writes the bytes of that file (relative to data/)
"""
import io
import math
import os
import struct
import sys
import wave

RATE = 22050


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


def wav_bytes(samples):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))
    return buffer.getvalue()


FILES = {
    "sounds/effects/minimapping/ping.wav": lambda: wav_bytes(ping_samples()),
}


def main():
    args = sys.argv[1:]
    if "--stdout" in args:
        rest = args[args.index("--stdout") + 1:]
        if not rest or rest[0] not in FILES:
            sys.stderr.write("name a file: %s\n" % ", ".join(FILES))
            return 1
        sys.stdout.buffer.write(FILES[rest[0]]())
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, make in FILES.items():
        path = os.path.join(root, "data", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
