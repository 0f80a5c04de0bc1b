#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_plain_image into corpus/ beside this
script: a byte of flags, a byte counting further parts, three bytes of
length per further part, then the files: single images (known, behind a
copier header, larger than one read piece) and split sets of each naming
scheme, with parts behind copier headers and parts too small to add."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import image, table_crcs, with_crc  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

PLAIN, NUMBERED, LETTERED, NOT_JOINED = 0, 1, 2, 3
LIST, QUIET, LISTED_LARGER, LISTED_SMALLER, RENAME_ONLY = 4, 8, 16, 32, 64


def seed(flags, first, *parts):
    out = bytearray([flags, len(parts)])
    for part in parts:
        out += len(part).to_bytes(3, "little")
    out += first
    for part in parts:
        out += part
    return bytes(out)


def main():
    os.makedirs(HERE, exist_ok=True)
    known = table_crcs(1)[0]
    game = image(8192, 1)
    seeds = {
        "known": seed(PLAIN, with_crc(image(4092, 2), known)),
        "copier_header": seed(PLAIN, bytes(512) + image(4096, 3)),
        "several_pieces": seed(PLAIN | QUIET, image(300 * 1024, 4)),
        "listed_larger": seed(PLAIN | LISTED_LARGER, image(5000, 5)),
        "listed_smaller": seed(PLAIN | LISTED_SMALLER, image(16384, 6)),
        "not_an_image": seed(PLAIN, image(4096, 7, logo=False)),
        "numbered_set": seed(NUMBERED, game, image(8192, 8, logo=False), image(4096, 9, logo=False)),
        "numbered_copier_parts": seed(NUMBERED | LIST, game, bytes(512) + image(4096, 10), image(300, 11)),
        "lettered_set": seed(LETTERED, bytes(512) + game, image(2048, 12), image(1500, 13)),
        "numbered_rename_only": seed(NUMBERED | RENAME_ONLY, game, image(4096, 14)),
        "plain_078": seed(NOT_JOINED, game),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
