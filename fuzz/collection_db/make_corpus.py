#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_collection_db into corpus/ beside this
script: databases as a run writes them (magic, system type, big-endian CRCs)
and a few that a damaged or foreign file would look like."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import table_crcs  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def database(crcs, system=4, magic=b"VELL"):
    return magic + struct.pack(">I", system) + b"".join(struct.pack(">I", c) for c in crcs)


def main():
    os.makedirs(HERE, exist_ok=True)
    known = table_crcs(3)
    seeds = {
        "owned_three": database(known),
        "unknown_among_known": database([known[0], 0x0BADF00D, known[2], 0]),
        "other_system": database(known, system=3),
        "record_cut_short": database(known)[:-2],
        "header_only": database([]),
        "not_a_database": b" You have 3 of 7000 known Gameboy-Gameboy Color (1.00) ROMS\n\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name + ".db"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
