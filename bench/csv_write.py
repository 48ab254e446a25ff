#!/usr/bin/env python3
"""Times Python's csv writer on the rows of a CSV export, for csv-benchmark.

Usage: csv_write.py ROWS OUTPUT [RUNS]

ROWS holds the header's titles on its first line and then one row a line,
fields separated by tabs: a date, a type, seven integers and two words. The
rows are read and their numbers converted before any clock starts. Each run
opens OUTPUT and writes the header and every row with csv.writer, strings
quoted and numbers not (QUOTE_NONNUMERIC), lines ended by "\\n", then closes
it. Prints, as "name value" lines, the best of RUNS (default 3) in seconds,
and the lines and bytes of the file written.
"""

import csv
import os
import sys
import time


def read_rows(path):
    with open(path, encoding="utf-8") as file:
        header = file.readline().rstrip("\n").split("\t")
        rows = []
        for line in file:
            fields = line.rstrip("\n").split("\t")
            rows.append(
                [fields[0], fields[1], *map(int, fields[2:9]), fields[9], fields[10]]
            )
    return header, rows


def write_csv(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="") as file:
        writer = csv.writer(file, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    rows_path, output = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 3
    header, rows = read_rows(rows_path)
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        write_csv(output, header, rows)
        best = min(best, time.perf_counter() - start)
    with open(output, "rb") as file:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: file.read(1 << 20), b""))
    print(f"write {best:.9f}")
    print(f"lines {lines}")
    print(f"bytes {os.path.getsize(output)}")


if __name__ == "__main__":
    main()
