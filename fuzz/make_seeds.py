"""Writes the fuzzer's seed archives into fuzz/corpus: a few well-formed keyed
archives of events and values, and a few hostile ones. Run it again only to
change the seeds; its output is committed."""

import os
import plistlib
from plistlib import UID

HERE = os.path.dirname(os.path.abspath(__file__))


def archive(objects, root=1):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": UID(root)}, "$objects": objects},
                          fmt=plistlib.FMT_BINARY)


def cls(name, *chain):
    return {"$classname": name, "$classes": [name, *chain, "NSObject"]}


def events():
    return archive([
        "$null",
        {"NS.objects": [UID(3), UID(12)], "$class": UID(2)},
        cls("NSMutableArray", "NSArray"),
        {"date": UID(4), "details": UID(8), "$class": UID(11)},
        {"NS.time": 203300000.0, "NS.timezone": UID(5), "NS.format": UID(7), "$class": UID(6)},
        {"NS.name": "Europe/Berlin", "$class": UID(13)},
        cls("NSCalendarDate", "NSDate"),
        "%Y-%m-%d %H:%M:%S %z",
        {"NS.keys": [UID(9), UID(10)], "NS.objects": [UID(14), UID(15)], "$class": UID(16)},
        "Current Capacity",
        "Power Source State",
        cls("BatteryEvent", "QVLEvent"),
        {"date": UID(4), "$class": UID(17)},
        cls("NSTimeZone"),
        87,
        "AC Power",
        cls("NSDictionary"),
        cls("SleepEvent", "QVLEvent"),
    ])


def values():
    return archive([
        "$null",
        {"NS.keys": [UID(3), UID(4), UID(5), UID(6)], "NS.objects": [UID(7), UID(8), UID(9), UID(10)],
         "$class": UID(2)},
        cls("NSMutableDictionary", "NSDictionary"),
        "text", "number", "data", "date",
        "Grüße",
        -1250,
        b"\x00\x01\x02",
        {"NS.time": 1.5, "$class": UID(11)},
        cls("NSDate"),
    ])


def cycle():
    return archive(["$null", {"details": UID(1), "date": UID(1), "$class": UID(2)},
                    cls("BatteryEvent", "QVLEvent")])


def unknown_class():
    return archive(["$null", {"date": UID(0), "$class": UID(2)}, cls("NoSuchClass")])


def bad_uid():
    return archive(["$null", {"date": UID(99), "details": UID(1 << 30), "$class": UID(2)},
                    cls("BatteryEvent", "QVLEvent")])


def deep():
    objects = ["$null"]
    for i in range(300):
        objects.append({"NS.objects": [UID(i + 2)], "$class": UID(0)})
    objects.append(cls("NSArray"))
    for o in objects[1:-1]:
        o["$class"] = UID(len(objects) - 1)
    objects[-2]["NS.objects"] = []
    return archive(objects)


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    seeds = {"events": events(), "values": values(), "cycle": cycle(), "unknown-class": unknown_class(),
             "bad-uid": bad_uid(), "deep": deep(), "truncated": events()[:-20], "not-a-plist": b"<plist/>"}
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
