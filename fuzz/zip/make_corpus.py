#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_zip into the corpus/ folder beside this
script: small archives from Python's zipfile, and a few with one field
changed the way a damaged or hostile archive would change it."""
import io
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import LONGEST_TAIL, appended  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def image(size, seed):
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((state >> 16) & 0xFF if len(out) % 3 else 0x20)
    return bytes(out)


def archive(members, comment=b"", method=zipfile.ZIP_DEFLATED, stream=False):
    buffer = io.BytesIO()

    class Unseekable(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return buffer.write(b)

    target = Unseekable() if stream else buffer
    with zipfile.ZipFile(target, "w", method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment
    return bytearray(buffer.getvalue())


def central(data, field_offset, fmt, value):
    """Sets a field of the first central directory header."""
    at = data.find(b"PK\x01\x02")
    struct.pack_into(fmt, data, at + field_offset, value)
    return data


def end_record(data, field_offset, fmt, value):
    at = data.rfind(b"PK\x05\x06")
    struct.pack_into(fmt, data, at + field_offset, value)
    return data


def main():
    os.makedirs(HERE, exist_ok=True)
    game = image(600, 1)
    other = image(300, 2)
    seeds = {
        "stored_two": archive([("game.gb", game), ("readme.txt", b"hello")], method=zipfile.ZIP_STORED),
        "deflated_two": archive([("game.gb", game), ("b.gbc", other)]),
        "comment_1500": archive([("game.gb", game)], comment=b"c" * 1500),
        "no_entries": archive([]),
        "descriptors": archive([("game.gb", game)], stream=True),
        "size_too_small": central(archive([("game.gb", game)]), 24, "<I", 100),
        "method_9": central(archive([("game.gb", game)]), 10, "<H", 9),
        "name_too_long": central(archive([("game.gb", game)]), 28, "<H", 400),
        "directory_past_end": end_record(archive([("game.gb", game)]), 16, "<I", 0x7FFFFFF0),
        "truncated": archive([("game.gb", game)])[:-200],
        # Data appended behind the archive: the end record is past the tail
        # window, at its edge or straddling the first backward step.
        "appended_70000": appended(archive([("game.gb", game)]), 70000),
        "appended_140000": appended(archive([("game.gb", game), ("b.gbc", other)]), 140000),
        "appended_decoy": appended(archive([("game.gb", game)]), 70000)[:-30000] + b"PK\x05\x06" +
        bytes(29996),
    }
    for distance in (-3, 0, 1):
        name = "record_%+d_from_window_edge" % distance
        seeds[name] = appended(archive([("game.gb", game)]), LONGEST_TAIL - 22 + distance)
    for name, data in seeds.items():
        with open(os.path.join(HERE, name + ".zip"), "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    main()
