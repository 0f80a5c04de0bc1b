#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_names into corpus/ beside this script: a
byte of flags, the separator character, two bytes choosing the table entry,
the file name, then a zero byte and the [Qor] section of a category
configuration, with names as downloads carry them and as hostile ones
would be made."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

INPLACE, MOVE, FORCE63, SEP, NOSEP, ARCHIVE, REVERSED, DIRS = 1, 2, 4, 8, 16, 32, 64, 128


def seed(flags, name, index=0, sep=b"_", config=None):
    out = bytes([flags]) + sep + struct.pack("<H", index) + name
    if config is not None:
        out += b"\0" + config
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "plain": seed(0, b"Sample Game (U).gb", 3, config=b"EXT=.gb.gbc\n"),
        "separator_force63": seed(SEP | FORCE63, b"sample.GBC", 9, config=b"EXT=.GBC\n"),
        "nosep_archive": seed(NOSEP | ARCHIVE, b"sample.zip", 2),
        "inplace_parking": seed(INPLACE | REVERSED, b"game.gb", 1),
        "move_keeps_name": seed(MOVE, b"weird name .gb", 4),
        "line_breaks": seed(DIRS, b"evil\nname\r.gb", 5, config=b"EXT=..gb\n"),
        "separator_newline": seed(SEP, b"game.gb", 6, sep=b"\n"),
        "separator_slash": seed(SEP, b"game.gb", 7, sep=b"/"),
        "dots": seed(0, b"...", 8, config=b"EXT=.\n"),
        "dot_end": seed(0, b"game.", 10),
        "numbered_end": seed(0, b"game.g99", 11),
        "long_extension": seed(FORCE63, b"x." + b"E" * 200, 12),
        "dirs_category": seed(DIRS | FORCE63, b"game.gb", 14, config=b"(U):USA/Colour;sgb\n*:Other\n"),
        "dirs_stepping_out": seed(DIRS, b"game.gb", 15, config=b"*:../../up;x\n*:a;b/..\n"),
        "high_bytes": seed(SEP, bytes(range(0x80, 0x100)) + b".gb", 13, sep=b"\xff"),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
