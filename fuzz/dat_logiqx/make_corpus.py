#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_dat_logiqx into corpus/ beside this
script: a small synthetic catalogue in Logiqx XML (header, games with one or
two roms, a nodump, an element the reader skips), hostile names, an entity
declaration, and documents cut or nested where the reader must refuse
them."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

CATALOGUE = """<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
\t<header><name>Sample - Set</name><version>20260801</version></header>
\t<game name="Sample Quest (Europe)">
\t\t<rom name="Sample Quest (Europe).gb" size="32768" crc="0A1B2C3D" md5="00112233445566778899AABBCCDDEEFF"/>
\t</game>
\t<game name="Two Parts (USA)"><release name="x" region="USA"/>
\t\t<rom name="Two Parts (USA) (Part 1).gb" size="65536" crc="deadbeef" status="verified"/>
\t\t<rom name="Two Parts (USA) (Part 2).gb" size="65536" crc="12345678"/>
\t</game>
\t<game name="Missing"><rom name="Missing.gb" size="1" status="nodump"/></game>
</datafile>
"""

SEEDS = {
    "catalogue.xml": CATALOGUE,
    "hostile.xml": '<datafile>\n<game name="../../evil"><rom name="CON.gb" size="1" crc="1"/></game>\n'
                   '<game name="a&#47;b"><rom crc="2"/></game>\n'
                   '<game name="g"><rom name="bell&#7; .. \xc3\xa9.gb" crc="3"/></game></datafile>\n',
    "entity.xml": '<!DOCTYPE d [<!ENTITY a "aaaa">]>\n<datafile>&a;</datafile>',
    "cut.xml": CATALOGUE[:400],
    "nested.xml": "<datafile>" + "<x>" * 40 + "</x>" * 40 + "</datafile>",
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
