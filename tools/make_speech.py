#!/usr/bin/env python3
"""Writes the speech of the default data set with Python's wave module.

data/speech/advisor/under attack.wav: the under-attack alert, two falling
two-tone calls of 0.35 s each (880 Hz over 660 Hz, then 784 Hz over 587 Hz)
with 0.1 s of silence between them, 1.2 s in all, 22,050 Hz mono 16-bit,
each call with a 10 ms rise and a linear fall to silence.

The chat's voice messages: for each race folder under data/speech/mp/
(humans, mutants, aliens) and each of the first three voice messages
(vs_yes, vs_no, vs_help), one file <race>/<key>/<key>.wav: a voiced syllable
pattern of 22,050 Hz mono 16-bit. The voice is a pulse train at the race's
pitch (humans 120 Hz, mutants 85 Hz, aliens 210 Hz) shaped by two formant
tones per syllable; each syllable rises over 15 ms and falls linearly to
silence.

  make_speech.py                 writes the files under the checkout's data/
  make_speech.py --stdout PATH   writes the bytes of that file (relative to data/)
"""
import math
import sys

from wav_files import RATE, main, wav_bytes


def call_samples(high, low, seconds):
    count = int(RATE * seconds)
    rise = int(RATE * 0.01)
    out = []
    for i in range(count):
        t = i / count
        envelope = min(1.0, i / rise) * (1.0 - t)
        value = 0.6 * math.sin(2.0 * math.pi * high * i / RATE) + 0.4 * math.sin(2.0 * math.pi * low * i / RATE)
        out.append(int(round(14000.0 * envelope * value)))
    return out


def under_attack_samples():
    gap = [0] * int(RATE * 0.1)
    tail = [0] * int(RATE * 0.4)
    return call_samples(880.0, 660.0, 0.35) + gap + call_samples(784.0, 587.33, 0.35) + tail


RACES = {"humans": 120.0, "mutants": 85.0, "aliens": 210.0}

# Per message: syllables of (seconds, first formant Hz, second formant Hz).
MESSAGES = {
    "vs_yes": [(0.30, 400.0, 2000.0)],
    "vs_no": [(0.12, 300.0, 1500.0), (0.22, 500.0, 900.0)],
    "vs_help": [(0.18, 550.0, 1800.0), (0.20, 450.0, 1100.0)],
}


def syllable_samples(pitch, seconds, formant1, formant2):
    count = int(RATE * seconds)
    rise = int(RATE * 0.015)
    out = []
    for i in range(count):
        t = i / RATE
        # The pulse train: the sum of the pitch's first eight harmonics,
        # each weighted by how near it lies to a formant.
        value = 0.0
        for k in range(1, 9):
            frequency = pitch * k
            weight = 1.0 / (1.0 + ((frequency - formant1) / 150.0) ** 2)
            weight += 0.5 / (1.0 + ((frequency - formant2) / 250.0) ** 2)
            value += weight * math.sin(2.0 * math.pi * frequency * t)
        envelope = min(1.0, i / rise) * (1.0 - i / count)
        out.append(max(-32767, min(32767, int(round(6000.0 * envelope * value)))))
    return out


def message_samples(pitch, syllables):
    out = []
    for seconds, formant1, formant2 in syllables:
        out.extend(syllable_samples(pitch, seconds, formant1, formant2))
        out.extend([0] * int(RATE * 0.04))
    return out


FILES = {
    "speech/advisor/under attack.wav": lambda: wav_bytes(under_attack_samples()),
}
for race, race_pitch in RACES.items():
    for key, key_syllables in MESSAGES.items():
        FILES["speech/mp/%s/%s/%s.wav" % (race, key, key)] = (
            lambda p=race_pitch, s=key_syllables: wav_bytes(message_samples(p, s)))


if __name__ == "__main__":
    sys.exit(main(FILES))
