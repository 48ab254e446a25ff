#!/usr/bin/env python3
"""Times Python's plistlib on a folder of session files, for store-benchmark.

Usage: plistlib_sessions.py FOLDER [RUNS]

Takes the files whose names hold ".monitoringsession", as the store does, and
prints, as "name value" lines:
  read_load     the best of RUNS (default 1) passes of opening every file and
                plistlib.load() on it, in seconds: the sum over the files of
                the time of one file, whose tree is dropped after its clock
                stops, so freeing is not timed and one tree lives at a time,
  files         the number of files,
  objects       the number of entries of "$objects" over all files, a check,
  sample_files  the first files (at most 50), loaded together outside any
  sample_bytes  timing: their number, their size and the heap their trees
  sample_tree   take, measured with tracemalloc.
"""

import gc
import os
import plistlib
import sys
import time
import tracemalloc

SAMPLE_FILES = 50


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    paths = [
        os.path.join(folder, name)
        for name in sorted(os.listdir(folder))
        if ".monitoringsession" in name
    ]

    best = float("inf")
    objects = 0
    for _ in range(runs):
        total = 0.0
        objects = 0
        for path in paths:
            start = time.perf_counter()
            with open(path, "rb") as file:
                root = plistlib.load(file)
            total += time.perf_counter() - start
            objects += len(root["$objects"])
            del root
        best = min(best, total)

    sample = []
    for path in paths[:SAMPLE_FILES]:
        with open(path, "rb") as file:
            sample.append(file.read())
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    roots = [plistlib.loads(data) for data in sample]
    sample_tree = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    del roots

    print(f"read_load {best:.9f}")
    print(f"files {len(paths)}")
    print(f"objects {objects}")
    print(f"sample_files {len(sample)}")
    print(f"sample_bytes {sum(len(data) for data in sample)}")
    print(f"sample_tree {sample_tree}")


if __name__ == "__main__":
    main()
