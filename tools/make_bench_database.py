#!/usr/bin/env python3
"""Writes the benchmark database: 10,000 unit definitions in 200 data-tree
files, 50 a file, under <folder>/db/units/ (the "data/" folder of a game).

Each definition has plain values, a child block, a model, tags, stats and a
cost, the mix a unit file holds. The values are drawn from a seeded
generator, so every run writes the same files.

Usage: make_bench_database.py <folder> [files] [definitions per file]
"""
import os
import random
import sys


def definition(rng, index):
    return (
        "CMapObject u%d {\n"
        "\thp = %d\n"
        "\tspeed = %d.%d\n"
        "\tarmor { front = %d\n\t\tback = %d }\n"
        "\tmodel = units/u%d.nif\n"
        "\ttags = infantry, tier%d\n"
        "\tfaction_specific = %d\n"
        "\tstats { hp\n\t\tspeed }\n"
        "\tcost = %dr%dt\n"
        "}\n"
        % (index, rng.randint(10, 900), rng.randint(1, 9), rng.randint(0, 9), rng.randint(0, 9),
           rng.randint(0, 9), index % 97, index % 5, index % 2, rng.randint(10, 500), rng.randint(1, 60))
    )


def main():
    folder = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    per_file = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    rng = random.Random(68)
    units = os.path.join(folder, "db", "units")
    os.makedirs(units, exist_ok=True)
    index = 1
    for f in range(files):
        with open(os.path.join(units, "units_%03d.dt" % f), "w", newline="\n") as out:
            for _ in range(per_file):
                out.write(definition(rng, index))
                index += 1


if __name__ == "__main__":
    main()
