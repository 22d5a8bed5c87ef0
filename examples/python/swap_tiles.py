#!/usr/bin/env python3
"""Applies a tile swap to every level of a folder, in place.

    swap_tiles.py FOLDER FROM:TO [FROM:TO ...]

Pairs follow the swap-list rule: the first matching pair wins and swaps never chain, so
"1:2 2:1" makes tiles 1 and 2 trade places; flag bits above the tile number are kept. Each level
is held locked from its load to its save, as the levelkit command holds it, so that neither loses
the other's change, and it is rewritten through a temporary file, so a failure leaves it as it was.
"""

import pathlib
import sys

import levelkit


def main(folder, pairs):
    swaps = [tuple(int(tile) for tile in pair.split(":")) for pair in pairs]
    for path in sorted(pathlib.Path(folder).glob("*.lvl")):
        try:
            with levelkit.Level.load(path, lock=True) as level:  # the lock goes at the save
                before = level.dictionary.copy()
                level.swap_tiles(swaps)
                level.save()
        except levelkit.Error as error:
            print(f"{path.name}: {error}", file=sys.stderr)
            continue
        changed = int((level.dictionary != before).sum())
        print(f"{path.name}: {changed} tile references changed")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
