#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_archive_member into corpus/ beside this
script: one byte for the mode, then an archive of synthetic images, with
emulators, notes, known CRCs and damaged data, as downloads carry them."""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from seed_images import LONGEST_TAIL, appended, image, table_crcs, with_crc  # noqa: E402

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The target that reads the archive from disk takes the same seeds.
CORPORA = [os.path.join(FUZZ, target, "corpus") for target in ("archive_member", "archive_member_disk")]

RENAME, LIST, SCAN, FIXED_FOLDER, QUIET = 1, 2, 4, 8, 16


def archive(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, bytes(data))
    return bytearray(buffer.getvalue())


def damaged(data):
    """The first member's compressed bytes overwritten."""
    at = 30 + int.from_bytes(data[26:28], "little") + int.from_bytes(data[28:30], "little")
    data[at:at + 40] = b"\xFF" * 40
    return data


def main():
    known = table_crcs(2)
    game = image(4096, 1)
    other = image(4096, 2, colour=True)
    known_game = with_crc(image(4092, 3), known[0])
    known_other = with_crc(image(4092, 4), known[1])
    exe = b"MZ" + bytes(200)
    notes = b"Read me first\r\n"
    seeds = {
        "one_image": (RENAME, archive([("game.gb", game)])),
        "known_crc_odd_name": (RENAME, archive([("game.bin", known_game)])),
        "known_crc_scan": (SCAN, archive([("notes.txt", notes), ("game.gb", known_game)])),
        "two_known_list": (LIST | RENAME, archive([("a.gb", known_game), ("b.gbc", known_other)])),
        "emulator": (RENAME, archive([("emu.exe", exe), ("a.gb", game)])),
        "emulator_fixed_folder": (FIXED_FOLDER | RENAME, archive([("emu.exe", exe), ("a.gb", game)])),
        "notes_only": (RENAME, archive([("readme.txt", notes)])),
        "stored_quiet": (QUIET | RENAME, archive([("notes.txt", notes), ("b.gbc", other)],
                                                 zipfile.ZIP_STORED)),
        "damaged_member": (SCAN, damaged(archive([("game.gb", game)]))),
        "appended_data": (RENAME, appended(archive([("game.gb", known_game)]), 70000)),
        "record_at_window_edge": (SCAN, appended(archive([("game.gb", game)]), LONGEST_TAIL - 22)),
        "record_past_window_edge": (LIST, appended(archive([("a.gb", known_game), ("b.gbc", known_other)]),
                                                   LONGEST_TAIL - 21)),
    }
    for corpus in CORPORA:
        os.makedirs(corpus, exist_ok=True)
        for name, (mode, data) in seeds.items():
            with open(os.path.join(corpus, name), "wb") as f:
                f.write(bytes([mode]) + bytes(data))


if __name__ == "__main__":
    main()
