"""View archives that no honest writer makes, written with Python's plistlib:

  view_archives.py FOLDER
"""
import plistlib
import sys
from plistlib import UID

VIEW_CLASS = {"$classname": "NSView", "$classes": ["NSView", "NSResponder", "NSObject"]}
ARRAY_CLASS = {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}


def archive(objects):
    return {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID(1)},
            "$objects": ["$null"] + objects}


def view(frame, subviews=None, superview=None):
    keys = {"$class": UID(2), "NSFrame": frame, "NSvFlags": 0x100}
    if subviews is not None:
        keys["NSSubviews"] = UID(subviews)
    if superview is not None:
        keys["NSSuperview"] = UID(superview)
    return keys


CASES = {
    # 1: a view that lists itself among its subviews.
    "itself": archive([view(UID(4), subviews=3), VIEW_CLASS, {"$class": UID(5), "NS.objects": [UID(1)]},
                       "{{0, 0}, {10, 10}}", ARRAY_CLASS]),
    # 1 and 3: each the other's subview.
    "each-other": archive([view(UID(5), subviews=4), VIEW_CLASS, view(UID(5), subviews=6),
                           {"$class": UID(7), "NS.objects": [UID(3)]}, "{{0, 0}, {10, 10}}",
                           {"$class": UID(7), "NS.objects": [UID(1)]}, ARRAY_CLASS]),
    # A subview list holding a string.
    "not-a-view": archive([view(UID(4), subviews=3), VIEW_CLASS, {"$class": UID(5), "NS.objects": [UID(4)]},
                           "{{0, 0}, {10, 10}}", ARRAY_CLASS]),
    # A frame that is not a rectangle.
    "bad-frame": archive([view(UID(3)), VIEW_CLASS, "{{0, 0}, {ten, 10}}"]),
}

for name, value in CASES.items():
    with open(f"{sys.argv[1]}/{name}.archive", "wb") as file:
        plistlib.dump(value, file, fmt=plistlib.FMT_BINARY)
