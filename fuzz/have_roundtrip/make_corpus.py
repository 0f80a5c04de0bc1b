#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_have_roundtrip into corpus/ beside this
script: a byte of flags, two bytes per image found this run, two bytes of
database length, a collection database, then a have list, each as a run
writes them or damaged the way an old or foreign file would be."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import ROOT, table_crcs  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

WITH_DB, WITH_LIST, NO_DB = 4, 8, 16


def table_names(count):
    with open(os.path.join(ROOT, "data", "rom_table.txt"), encoding="latin-1") as f:
        return [line[9:].rstrip("\n") for line, _ in zip(f, range(count))]


def database(crcs):
    return b"VELL" + struct.pack(">I", 4) + b"".join(struct.pack(">I", c) for c in crcs)


def have_list(names, line_end="\n"):
    header = " You have %d of 7291 known Gameboy-Gameboy Color (1.00) ROMS%s%s" % (len(names), line_end, line_end)
    return (header + "".join(n + line_end for n in names)).encode("latin-1")


def seed(flags, found, db, listed):
    out = bytearray([flags | len(found)])
    for index in found:
        out += struct.pack("<H", index)
    out += struct.pack("<H", len(db)) + db + listed
    return bytes(out)


def main():
    os.makedirs(HERE, exist_ok=True)
    crcs = table_crcs(12)
    names = table_names(12)
    seeds = {
        "database_only": seed(WITH_DB, [], database(crcs[:3]), b""),
        "list_only": seed(WITH_LIST, [], b"", have_list(names[2:6])),
        "both_and_found": seed(WITH_DB | WITH_LIST, [7, 9], database(crcs[:2]), have_list(names[4:8])),
        "no_db_crlf_list": seed(WITH_DB | WITH_LIST | NO_DB, [1], database(crcs), have_list(names[::2], "\r\n")),
        "foreign_database": seed(WITH_DB | WITH_LIST, [3], b"VELL\0\0\0\3" + bytes(8), have_list(names[:2])),
        "found_only": seed(0, [0, 5, 5], b"", b""),
        "list_out_of_order": seed(WITH_LIST, [], b"", have_list(names[6:9] + names[:3])),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
