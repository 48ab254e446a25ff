"""Reads an archive of events with the standard library alone and checks its
structure: the archiver header, each object's class chain, and the events'
keys and details. Prints what it found wrong and exits 1, or exits 0."""

import plistlib
import sys

CHAINS = {
    "QVLEvent": ["QVLEvent", "NSObject"],
    "SleepEvent": ["SleepEvent", "QVLEvent", "NSObject"],
    "WakeUpEvent": ["WakeUpEvent", "QVLEvent", "NSObject"],
    "BatteryEvent": ["BatteryEvent", "QVLEvent", "NSObject"],
}


def main(path, expected_kinds):
    with open(path, "rb") as f:
        archive = plistlib.load(f)
    problems = []
    if archive.get("$archiver") != "NSKeyedArchiver":
        problems.append("archiver is %r" % archive.get("$archiver"))
    if archive.get("$version") != 100000:
        problems.append("version is %r" % archive.get("$version"))
    objects = archive["$objects"]
    if objects[0] != "$null":
        problems.append("first object is %r" % objects[0])

    def deref(uid):
        return objects[uid.data]

    root = deref(archive["$top"]["root"])
    root_class = deref(root["$class"])
    if root_class["$classes"][-1] != "NSObject" or "NSArray" not in root_class["$classes"]:
        problems.append("root chain %r" % root_class["$classes"])
    kinds = []
    for uid in root["NS.objects"]:
        event = deref(uid)
        cls = deref(event["$class"])
        name = cls["$classname"]
        kinds.append(name)
        if cls["$classes"] != CHAINS.get(name):
            problems.append("%s chain %r" % (name, cls["$classes"]))
        date = deref(event["date"])
        date_class = deref(date["$class"])
        if date_class["$classes"] != ["NSCalendarDate", "NSDate", "NSObject"]:
            problems.append("date chain %r" % date_class["$classes"])
        if not isinstance(date["NS.time"], float):
            problems.append("date time %r" % date["NS.time"])
        if name == "BatteryEvent":
            details = deref(event["details"])
            keys = [deref(k) for k in details["NS.keys"]]
            values = [deref(v) for v in details["NS.objects"]]
            got = dict(zip(keys, values))
            want = {"Current Capacity": 87, "Voltage": 12450, "Amperage": -1250,
                    "Power Source State": "Battery Power", "Is Charging": False}
            if got != want:
                problems.append("details %r" % got)
        elif "details" in event:
            problems.append("%s has details" % name)
    if kinds != expected_kinds:
        problems.append("kinds %r" % kinds)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2].split(",")))
