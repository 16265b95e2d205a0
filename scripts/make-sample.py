#!/usr/bin/env python3
"""Writes resources/sample/KAV01.SAV: a save file of our own making for trying
the editor. Only the edited fields carry meaning; the rest is filler."""
import os
import random

SIZE = 1536
rng = random.Random(1)
data = bytearray(rng.randrange(256) for _ in range(SIZE))
data[0:8] = b"KAVSAVE1"
data[1124] = 4  # skill
heroines = [
    ([35, 20, 5, 50, 10, 15, 25], 3),
    ([60, 45, 30, 20, 5, 40, 10], 6),
    ([12, 8, 0, 15, 0, 22, 70], 2),
    ([88, 75, 64, 90, 33, 51, 47], 11),
]
for h, (values, level) in enumerate(heroines):
    base = 1224 + 40 * h
    for i, v in enumerate(values):
        data[base + 2 * i] = v
    data[base + 14] = level
out = os.path.join(os.path.dirname(__file__), "..", "resources", "sample", "KAV01.SAV")
with open(out, "wb") as f:
    f.write(data)
