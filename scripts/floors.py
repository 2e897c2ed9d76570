#!/usr/bin/env python3
"""Checks that the includes of src/sfx run only downward through its floors:

    startup -> ui, cli -> extract -> image -> fileio -> run -> codec -> the win16 API

A file may include its own folder's headers, the shared headers at the top of src/sfx
(SfxState.h, SfxShared.h; not from the codec) and the headers of lower floors; ui and cli, the
two front ends, never include each other. The codec includes nothing of the stub. Prints each
include that breaks the order and exits 1; exits 0 when there is none.
Usage: scripts/floors.py [SOURCE_DIR]"""
import os
import re
import sys

FLOORS = {  # folder -> floor; the higher a floor, the more it may include
    "codec": 0,
    "run": 1,
    "fileio": 2,
    "image": 3,  # reads the program's own file through the file services
    "extract": 4,
    "ui": 5, "cli": 5,
    "startup": 6,
}
SHARED = -1  # the headers at the top of src/sfx, under every part but the codec

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(relative):
    """The part a path inside src/sfx belongs to: its folder, or SHARED at the top."""
    head = relative.split("/", 1)
    return head[0] if len(head) == 2 else SHARED


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    sfx = os.path.join(root, "src", "sfx")
    faults = []
    for folder, _, files in os.walk(sfx):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            source = os.path.relpath(path, sfx).replace(os.sep, "/")
            here = part_of(source)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                there = part_of(target)
                if target.startswith("win16/") or not os.path.exists(os.path.join(sfx, target)) and there not in FLOORS:
                    continue  # the platform's API, or a generated header of the build folder
                if here == there:
                    continue
                if there == SHARED:
                    ok = here == SHARED or FLOORS.get(here, 0) > 0
                elif here == SHARED:
                    ok = FLOORS.get(there, 99) < 1
                else:
                    ok = FLOORS.get(here, -2) > FLOORS.get(there, 99)
                if not ok:
                    faults.append(f"src/sfx/{source}: includes {target}: "
                                  f"{here if here != SHARED else 'shared'} may not include "
                                  f"{there if there != SHARED else 'shared'}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
