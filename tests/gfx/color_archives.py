"""Colour archives as the desktop platform's keyed archiver lays them out,
written and read with Python's plistlib, independently of our codec.

  color_archives.py write FOLDER   writes one archive per case into FOLDER
  color_archives.py read FILE      prints the root colour's keys, one per line
"""
import plistlib
import sys
from plistlib import UID

COLOR_CLASS = {"$classname": "NSColor", "$classes": ["NSColor", "NSObject"]}


def archive(objects):
    return {
        "$archiver": "NSKeyedArchiver",
        "$version": 100000,
        "$top": {"root": UID(1)},
        "$objects": ["$null"] + objects,
    }


def color(keys, class_uid=2):
    result = dict(keys)
    result["$class"] = UID(class_uid)
    return result


CASES = {
    "calibrated-rgb": archive([color({"NSColorSpace": 1, "NSRGB": b"0.25 0.5 0.75 0.5\x00"}), COLOR_CLASS]),
    "device-rgb-opaque": archive([color({"NSColorSpace": 2, "NSRGB": b"0.99 0.99 0.99\x00"}), COLOR_CLASS]),
    "calibrated-white": archive([color({"NSColorSpace": 3, "NSWhite": b"0.5\x00"}), COLOR_CLASS]),
    "device-white-alpha": archive([color({"NSColorSpace": 4, "NSWhite": b"0 0.25\x00"}), COLOR_CLASS]),
    # A catalog colour carries a plain colour for readers without the catalog.
    "catalog": archive([
        color({"NSColorSpace": 6, "NSCatalogName": UID(3), "NSColorName": UID(4), "NSColor": UID(5)}),
        COLOR_CLASS,
        "System",
        "controlColor",
        color({"NSColorSpace": 3, "NSWhite": b"0.9\x00"}),
    ]),
    "no-components": archive([color({"NSColorSpace": 2}), COLOR_CLASS]),
    "bad-components": archive([color({"NSColorSpace": 2, "NSRGB": b"red green blue\x00"}), COLOR_CLASS]),
    "unknown-space": archive([color({"NSColorSpace": 99, "NSRGB": b"1 1 1\x00"}), COLOR_CLASS]),
}


def main():
    if sys.argv[1] == "write":
        for name, value in CASES.items():
            with open(f"{sys.argv[2]}/{name}.archive", "wb") as file:
                plistlib.dump(value, file, fmt=plistlib.FMT_BINARY)
    else:
        with open(sys.argv[2], "rb") as file:
            top = plistlib.load(file)
        assert top["$archiver"] == "NSKeyedArchiver" and top["$version"] == 100000
        objects = top["$objects"]
        root = objects[top["$top"]["root"].data]
        print("class", objects[root["$class"].data]["$classname"])
        for key in sorted(root):
            if key == "$class":
                continue
            value = root[key]
            if isinstance(value, UID):
                value = objects[value.data]
            print(key, value.decode("ascii").replace("\x00", "<NUL>") if isinstance(value, bytes) else value)


main()
