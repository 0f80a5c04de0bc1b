#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_dat_clrmamepro into corpus/ beside this
script: a small synthetic catalogue in clrmamepro text (header, games with
one or two roms, a nodump, a nested block the reader skips), hostile names,
and files cut or nested where the reader must refuse them."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

CATALOGUE = """clrmamepro (
\tname "Sample - Set"
\tdescription "Sample - Set"
\tversion 20260801
)

game (
\tname "Sample Quest (Europe)"
\tregion "Europe"
\trom ( name "Sample Quest (Europe).gb" size 32768 crc 0A1B2C3D md5 00112233445566778899AABBCCDDEEFF sha1 00112233445566778899AABBCCDDEEFF00112233 )
)
game (
\tname "Two Parts (USA)"
\trelease ( name x region USA )
\trom ( name "Two Parts (USA) (Part 1).gb" size 65536 crc deadbeef status verified )
\trom ( name "Two Parts (USA) (Part 2).gb" size 65536 crc 12345678 )
)
game ( name "Missing" rom ( name "Missing.gb" size 1 status nodump ) )
"""

SEEDS = {
    "catalogue.dat": CATALOGUE,
    "hostile.dat": 'game ( name "../../evil" rom ( name "CON.gb" size 1 crc 1 ) )\n'
                   'game ( name "a/b" rom ( name "" crc 2 ) )\n'
                   'game ( name g rom ( name "bell\x07 .. \xc3\xa9.gb" crc 3 ) )\n'
                   'game ( name g rom ( name "CON.gb" crc 4 ) )\n',
    "cut.dat": CATALOGUE[:300],
    "nested.dat": "x (" * 40 + ")" * 40,
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
