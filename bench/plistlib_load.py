#!/usr/bin/env python3
"""Times Python's plistlib on a binary property list, for archive-benchmark.

Usage: plistlib_load.py FILE [RUNS]

Prints, as "name value" lines, the best of RUNS (default 5) for
  load       plistlib.loads() on bytes already read into memory,
  read_load  opening the file and plistlib.load() on it (read included),
all in seconds, and the number of entries of "$objects" as a check.
Freeing the parsed tree is not timed.
"""

import plistlib
import sys
import time


def best_of(runs, parse):
    best = float("inf")
    result = None
    for _ in range(runs):
        result = None
        start = time.perf_counter()
        result = parse()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with open(path, "rb") as file:
        data = file.read()

    def read_and_load():
        with open(path, "rb") as file:
            return plistlib.load(file)

    load, root = best_of(runs, lambda: plistlib.loads(data))
    objects = len(root["$objects"])
    del root
    read_load, root = best_of(runs, read_and_load)
    del root
    print(f"load {load:.9f}")
    print(f"read_load {read_load:.9f}")
    print(f"objects {objects}")


if __name__ == "__main__":
    main()
