#!/usr/bin/env python3
"""Counts one event type in every level of a folder and prints a table.

    count_events.py FOLDER TYPE       TYPE is a number (95) or a catalogue name
"""

import pathlib
import sys

import levelkit


def event_type(text):
    if text.isdigit():
        return int(text)
    names = [name.strip().lower() for name in levelkit.EVENT_NAMES]
    return names.index(text.strip().lower())


def main(folder, wanted):
    kind = event_type(wanted)
    print(f"{levelkit.EVENT_NAMES[kind].strip()} (type {kind})")
    total = 0
    for path in sorted(pathlib.Path(folder).glob("*.lvl")):
        try:
            count = levelkit.Level.load(path).stats()["events"].get(kind, 0)
        except levelkit.Error as error:
            print(f"{path.name:<32} skipped: {error}", file=sys.stderr)
            continue
        total += count
        print(f"{path.name:<32} {count:>8}")
    print(f"{'total':<32} {total:>8}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
