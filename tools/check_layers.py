#!/usr/bin/env python3
"""Checks that the folders of src/ include one way only: each folder may
include itself and the folders listed below it, never one above. Inside a
folder, the files (a header and its source counting as one) must not
include each other in a circle either."""
import pathlib
import re
import sys

# Top to bottom; folders on one line are peers and never include each other.
LAYERS = [
    ["front"],
    ["reports", "rename", "scan"],
    ["context"],
    ["zip", "config"],
    ["db"],
    ["run"],
    ["platform"],
    ["common"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([A-Za-z0-9_]+)\.h"', re.MULTILINE)


def find_circle(edges):
    """One circle of the graph as a list of its nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    rank = {folder: level for level, peers in enumerate(LAYERS) for folder in peers}
    faults = []
    # folder -> file stem -> stems of the same folder it includes
    inner = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in rank:
            faults.append(f"{path.relative_to(src)}: folder {folder} has no layer")
            continue
        edges = inner.setdefault(folder, {}).setdefault(path.stem, set())
        for target, stem in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == folder:
                if stem != path.stem:
                    edges.add(stem)
                continue
            if target not in rank or rank[target] <= rank[folder]:
                faults.append(f"{path.relative_to(src)}: includes {target}/ from {folder}/")
    for folder, edges in sorted(inner.items()):
        circle = find_circle(edges)
        if circle:
            faults.append(f"{folder}/: files include each other in a circle: " + " -> ".join(circle))
    for fault in faults:
        print(fault)
    print("layers: " + ("ok" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
