"""Writes a damaged copy of a stored monitoring session, with Python's own
property-list writer: the archive stays readable, its events do not.

usage: damage_session.py SESSION OUT KIND
kinds: no-events, events-not-a-list, names-itself, names-nothing, later-kind
"""
import copy
import plistlib
import sys

source, out, kind = sys.argv[1:4]
with open(source, "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]
top = archive["$top"]["root"].data
session = objects[top]
events = objects[session["events"].data]

if kind == "no-events":
    del session["events"]
elif kind == "events-not-a-list":
    objects.append("not a list")
    session["events"] = plistlib.UID(len(objects) - 1)
elif kind == "names-itself":
    events["NS.objects"].insert(1, plistlib.UID(top))
elif kind == "names-nothing":
    events["NS.objects"].insert(1, plistlib.UID(len(objects) + 100))
elif kind == "later-kind":
    later = copy.deepcopy(objects[events["NS.objects"][0].data])
    objects.append({"$classname": "QVLEventOfALaterRelease", "$classes": ["QVLEventOfALaterRelease", "NSObject"]})
    later["$class"] = plistlib.UID(len(objects) - 1)
    objects.append(later)
    events["NS.objects"].insert(1, plistlib.UID(len(objects) - 1))
else:
    sys.exit("unknown kind " + kind)

with open(out, "wb") as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
