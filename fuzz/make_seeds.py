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


def self_uid():
    # An entry of "$objects" that is a UID naming itself.
    return archive(["$null", UID(1)])


def shared_instance(count=200, keys=200):
    # A session whose events are `count` UIDs naming one event dictionary of
    # `keys` keys: decoding or showing it must not cost count times keys.
    event = {"date": UID(2), "$class": UID(4)}
    for i in range(keys):
        event["key%d" % i] = i
    objects = ["$null", None, {"NS.time": 203300000.0, "$class": UID(3)}, cls("NSDate"),
               cls("BatteryEvent", "QVLEvent"), cls("NSArray"), cls("MonitoringSession")]
    first = len(objects)
    objects.extend([event] * count)
    objects.append({"NS.objects": [UID(first + i) for i in range(count)], "$class": UID(5)})
    objects[1] = {"events": UID(len(objects) - 1), "$class": UID(6)}
    return archive(objects)


def shared_details(count=200, keys=200):
    # `count` events sharing one details dictionary of `keys` keys.
    objects = ["$null", None, {"NS.time": 203300000.0, "$class": UID(3)}, cls("NSDate"),
               cls("BatteryEvent", "QVLEvent"), cls("NSArray"), cls("MonitoringSession"), cls("NSDictionary")]
    first_key = len(objects)
    objects.extend(["k%d" % i for i in range(keys)])
    one = len(objects)
    objects.append(1)
    details = len(objects)
    objects.append({"NS.keys": [UID(first_key + i) for i in range(keys)], "NS.objects": [UID(one)] * keys,
                    "$class": UID(7)})
    first = len(objects)
    objects.extend({"date": UID(2), "details": UID(details), "$class": UID(4)} for _ in range(count))
    objects.append({"NS.objects": [UID(first + i) for i in range(count)], "$class": UID(5)})
    objects[1] = {"events": UID(len(objects) - 1), "$class": UID(6)}
    return archive(objects)


def shared_lists(count=300, members=300):
    # `count` arrays that share one list of `members` members.
    shared = [UID(2)] * members
    objects = ["$null", None, "member", cls("NSArray")]
    first = len(objects)
    objects.extend({"NS.objects": shared, "$class": UID(3)} for _ in range(count))
    objects[1] = {"NS.objects": [UID(first + i) for i in range(count)], "$class": UID(3)}
    return archive(objects)


def dated_events(format_text, count):
    # A session of `count` battery events dated with one calendar date whose
    # stored format is `format_text`.
    objects = ["$null", None, {"NS.time": 203300000.0, "NS.format": UID(3), "$class": UID(4)}, format_text,
               cls("NSCalendarDate", "NSDate"), cls("BatteryEvent", "QVLEvent"), cls("NSArray"),
               cls("MonitoringSession")]
    first = len(objects)
    objects.extend({"date": UID(2), "$class": UID(5)} for _ in range(count))
    objects.append({"NS.objects": [UID(first + i) for i in range(count)], "$class": UID(6)})
    objects[1] = {"events": UID(len(objects) - 1), "$class": UID(7)}
    return archive(objects)


def csv_injection():
    # A format that closes the quoted date, writes a row of its own and a
    # formula cell, and opens another quote.
    return dated_events('%Y"\n"=HYPERLINK(""http://example.invalid"")","QVLBatteryEventType",1,2,3,4,5,6,7,'
                        '"no","no"\n"', 3)


def long_format():
    # A format that writes thousands of bytes for every date.
    return dated_events("%A" * 2000, 20)


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    seeds = {"events": events(), "values": values(), "cycle": cycle(), "unknown-class": unknown_class(),
             "bad-uid": bad_uid(), "deep": deep(), "truncated": events()[:-20], "not-a-plist": b"<plist/>",
             "self-uid": self_uid(), "shared-instance": shared_instance(), "shared-details": shared_details(),
             "shared-lists": shared_lists(), "csv-injection": csv_injection(), "long-format": long_format()}
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
