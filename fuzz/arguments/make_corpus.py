#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_arguments into corpus/ beside this script:
command lines as users type them, one argument after another with a zero
byte between, covering every word the recognition rules know."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

SEEDS = {
    "rename_move": ["rename", "move", "movei"],
    "scan_forms": ["scan", "scand", "scannew", "scannewd", "s"],
    "list_audit": ["listd", "audit", "audit2", "audit5", "nodb"],
    "separators": ["sepN", "sep_", "nosep", "sep"],
    "inplace_clash": ["inplace", "dirs", "deep", "move"],
    "changes": ["changes", "changesn", "changesn-", "changes-"],
    "mess_and_banner": ["mess", "messvariant", "version", "convert", "force63", "quiet"],
    "empty_and_short": ["", "r", "m", "i", "c"],
    "long_options": ["--dry-run", "rename", "--threads=3", "--threads=08", "--version"],
    "long_help_unknown": ["-h", "--help", "--threads=", "--threads=9999999999", "--frobnicate", "--"],
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, words in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(b"\0".join(w.encode() for w in words))


if __name__ == "__main__":
    main()
