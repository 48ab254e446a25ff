"""Reads property-list files with the standard library alone and prints, for
each, its name, the SHA-256 of its bytes and the SHA-256 of what plistlib
reads from it. What is read keeps every value's type and exact value: reals
by their bits (so that NaN and -0.0 count), UIDs apart from integers, and
dictionaries with their keys in the file's order. Exits 1 when a file does
not read."""

import datetime
import hashlib
import json
import plistlib
import struct
import sys


def canonical(value):
    if isinstance(value, bool):
        return ["boolean", value]
    if isinstance(value, int):
        return ["integer", value]
    if isinstance(value, float):
        return ["real", struct.pack(">d", value).hex()]
    if isinstance(value, str):
        return ["string", value]
    if isinstance(value, bytes):
        return ["data", value.hex()]
    if isinstance(value, plistlib.UID):
        return ["uid", value.data]
    if isinstance(value, datetime.datetime):
        return ["date", value.isoformat()]
    if isinstance(value, list):
        return ["array", [canonical(member) for member in value]]
    if isinstance(value, dict):
        return ["dictionary", [[key, canonical(member)] for key, member in value.items()]]
    raise TypeError("unexpected %r" % type(value))


def main(paths):
    status = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        name = path.rsplit("/", 1)[-1]
        try:
            tree = json.dumps(canonical(plistlib.loads(data)), separators=(",", ":"))
        except Exception as error:  # noqa: BLE001 - any failure to read is reported
            print("%s unreadable %s" % (name, error))
            status = 1
            continue
        print("%s %s %s" % (name, hashlib.sha256(data).hexdigest(),
                            hashlib.sha256(tree.encode()).hexdigest()))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
