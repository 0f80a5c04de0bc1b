#!/usr/bin/env python3
"""Checks that the folders of src/ include one way only: each folder may
include itself and the folders listed below it, never one above."""
import pathlib
import re
import sys

# Top to bottom; folders on one line are peers and never include each other.
LAYERS = [
    ["front"],
    ["reports", "rename", "scan"],
    ["zip", "config"],
    ["db"],
    ["run"],
    ["platform"],
    ["common"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    rank = {folder: level for level, peers in enumerate(LAYERS) for folder in peers}
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in rank:
            faults.append(f"{path.relative_to(src)}: folder {folder} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == folder:
                continue
            if target not in rank or rank[target] <= rank[folder]:
                faults.append(f"{path.relative_to(src)}: includes {target}/ from {folder}/")
    for fault in faults:
        print(fault)
    print("layers: " + ("ok" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
