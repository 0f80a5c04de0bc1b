#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_sevenzip_header into corpus/ beside this
script: 7z archives made by the 7z program with members of a few bytes, so
that the header is most of each seed (plain and packed headers, solid and
not, a folder, an empty file, many members, a filter, encryption), and the
test fixture tests/zip/fixtures/mixed.7z. The same bytes every time, but
for the encrypted seed, whose salt 7z draws at random."""
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def seven_zip(switches, members, folders=()):
    with tempfile.TemporaryDirectory() as work:
        for name in folders:
            os.mkdir(os.path.join(work, name))
        for name, data in members:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        # 7z stores the time: a fixed one keeps the seeds the same bytes.
        for name in list(folders) + [name for name, _ in members]:
            os.utime(os.path.join(work, name), (946684800, 946684800))
        top = list(folders) + [name for name, _ in members if "/" not in name]
        subprocess.run(["7z", "a", "-bd", "-bso0", "-bsp0", "-mmt=1", *switches, "x.7z", *top], cwd=work,
                       check=True)
        with open(os.path.join(work, "x.7z"), "rb") as f:
            return f.read()


def main():
    os.makedirs(HERE, exist_ok=True)
    one = [("game.gb", b"G" * 40)]
    mixed = [("game.gb", b"G" * 40), ("empty.gbc", b""), ("d/notes.txt", b"notes")]
    many = [("m%02d.gb" % i, bytes([i]) * (i + 1)) for i in range(24)]
    seeds = {
        "plain": seven_zip(["-mhc=off", "-m0=Copy"], one),
        "lzma_header": seven_zip(["-m0=LZMA"], one),
        "mixed_solid": seven_zip(["-m0=LZMA2", "-ms=on"], mixed, folders=["d"]),
        "mixed_plain": seven_zip(["-m0=LZMA2", "-ms=off", "-mhc=off"], mixed, folders=["d"]),
        "many": seven_zip(["-m0=PPMd", "-ms=on"], many),
        "filter": seven_zip(["-mf=BCJ", "-mhc=off"], one),
        "encrypted": seven_zip(["-pX"], one),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    shutil.copyfile(os.path.join(ROOT, "tests", "zip", "fixtures", "mixed.7z"), os.path.join(HERE, "fixture"))


if __name__ == "__main__":
    main()
