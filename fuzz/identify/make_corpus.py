#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_identify into corpus/ beside this script:
one byte of options and four of CRC key, then a synthetic image marked by
each signature in turn, behind a copier header, at the edges of the size
window, or with a CRC the table knows."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import image, table_crcs, with_crc  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

NEW_ONLY, DEEP, KEYED, DIRECTORY_CRC = 1, 2, 4, 8
KEY = 0x5A5A0F0F


def seed(options, data, key=0):
    return bytes([options]) + struct.pack("<I", key) + bytes(data)


def marked(size, offset, text):
    out = image(size, offset, logo=False)
    out[offset:offset + len(text)] = text
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    known = table_crcs(2)
    pattern = image(4096, 7, logo=False)
    pattern[0x103], pattern[0x14D:0x150] = 0x01, b"\x0F\xBF\x74"
    seeds = {
        "known_image": seed(0, with_crc(image(4092, 1), known[0])),
        "known_image_deep": seed(DEEP | NEW_ONLY, with_crc(image(4092, 1, colour=True), known[0])),
        "colour_unknown_new_only": seed(NEW_ONLY, image(4096, 2, colour=True)),
        "copier_header": seed(DEEP, bytes(512) + image(4096, 3)),
        "header_pattern": seed(0, pattern),
        "alternative_logo": seed(0, marked(4096, 0x104, b"\x44\xFF\xFF\xFF")),
        "free_ants": seed(0, marked(4096, 0x134, b"FREE ANTS!")),
        "game_genie": seed(0, marked(4096, 0x1CE, b"GAME GENIE")),
        "sachen": seed(0, marked(0x7624, 0x7617, b"1999  SACHEN")),
        "one_byte_short": seed(0, image(4095, 4)),
        "no_signature": seed(0, image(4096, 5, logo=False)),
        "keyed_crc": seed(KEYED, with_crc(image(4092, 6), known[1] ^ KEY), KEY),
        "directory_crc_only": seed(DIRECTORY_CRC, image(4096, 8, logo=False), 1),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
