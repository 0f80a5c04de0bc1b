#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_libarchive into corpus/ beside this
script: one byte for the mode and kind, then a 7z archive made by the 7z
program (one per method, solid, several images, an emulator, encrypted) or
a RAR archive with stored members written here. The same bytes every time,
but for the encrypted seed, whose salt 7z draws at random."""
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import image, table_crcs, with_crc  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

RENAME, LIST, SCAN, FIXED_FOLDER, QUIET, RAR, VERIFY = 1, 2, 4, 8, 16, 32, 64


def seven_zip(switches, members):
    with tempfile.TemporaryDirectory() as work:
        names = []
        for name, data in members:
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(bytes(data))
            # 7z stores the time: a fixed one keeps the seeds the same bytes.
            os.utime(path, (946684800, 946684800))
            names.append(name)
        subprocess.run(["7z", "a", "-bd", "-bso0", "-bsp0", *switches, "x.7z", *names], cwd=work, check=True)
        with open(os.path.join(work, "x.7z"), "rb") as f:
            return f.read()


def rar_block(kind, flags, rest):
    body = bytes([kind]) + flags.to_bytes(2, "little") + (7 + len(rest)).to_bytes(2, "little") + rest
    return (zlib.crc32(body) & 0xFFFF).to_bytes(2, "little") + body


def stored_rar(members, encrypted=False):
    out = bytearray(b"Rar!\x1a\x07\x00") + rar_block(0x73, 0, bytes(6))
    for name, data in members:
        name = name.encode()
        rest = (len(data).to_bytes(4, "little") * 2 + b"\x02" + zlib.crc32(data).to_bytes(4, "little")
                + bytes(4) + b"\x14\x30" + len(name).to_bytes(2, "little") + (0x20).to_bytes(4, "little") + name)
        out += rar_block(0x74, 0x8000 | (4 if encrypted else 0), rest) + bytes(data)
    return bytes(out + rar_block(0x7B, 0x4000, b""))


def main():
    os.makedirs(HERE, exist_ok=True)
    known = table_crcs(2)
    game = with_crc(image(4092, 3), known[0])
    other = with_crc(image(4092, 4), known[1])
    exe = b"MZ" + bytes(200)
    notes = b"Read me first\r\n" * 20
    seeds = {}
    for method in ("LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Copy"):
        seeds["7z_" + method.lower()] = (RENAME, seven_zip(["-m0=" + method], [("game.gb", game)]))
    seeds["7z_solid_list"] = (LIST | RENAME, seven_zip(["-ms=on"], [("notes.txt", notes), ("a.gb", game),
                                                                    ("b.gbc", other)]))
    seeds["7z_emulator"] = (RENAME, seven_zip([], [("emu.exe", exe), ("a.gb", game)]))
    seeds["7z_scan_verify"] = (SCAN | VERIFY, seven_zip(["-mf=BCJ"], [("a.gb", game)]))
    seeds["7z_encrypted"] = (RENAME, seven_zip(["-pX"], [("a.gb", game)]))
    seeds["rar_one"] = (RAR | RENAME, stored_rar([("notes.txt", notes), ("a.gb", game)]))
    seeds["rar_two_list"] = (RAR | LIST | RENAME, stored_rar([("a.gb", game), ("b.gbc", other)]))
    seeds["rar_encrypted"] = (RAR | QUIET | RENAME, stored_rar([("a.gb", game)], encrypted=True))
    for name, (mode, data) in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(bytes([mode]) + bytes(data))


if __name__ == "__main__":
    main()
