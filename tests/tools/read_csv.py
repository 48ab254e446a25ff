"""Reads a CSV file with Python's csv module and writes its rows back, one a
line, the fields separated by the unit separator (0x1f), so that a test can
compare them with what it expects.

    read_csv.py FILE DELIMITER
"""
import csv
import sys

path, delimiter = sys.argv[1], sys.argv[2]
with open(path, newline="", encoding="utf-8") as handle:
    for row in csv.reader(handle, delimiter=delimiter, strict=True):
        sys.stdout.write("\x1f".join(row) + "\n")
