"""Writes the D-Bus message fuzzer's seeds into fuzz/dbus-corpus: messages
such as the bus and the login manager send, in both byte orders, and a few
broken ones. Run it again only to change the seeds; its output is committed."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ALIGNMENT = {"y": 1, "g": 1, "v": 1, "n": 2, "q": 2, "b": 4, "i": 4, "u": 4, "h": 4, "s": 4, "o": 4, "a": 4,
             "x": 8, "t": 8, "d": 8, "(": 8, "{": 8}
FORMATS = {"y": "B", "n": "h", "q": "H", "b": "I", "i": "i", "u": "I", "h": "I", "x": "q", "t": "Q", "d": "d"}


def complete_type(signature):
    # The first complete type of the signature, and the rest.
    if signature[0] == "a":
        element, rest = complete_type(signature[1:])
        return "a" + element, rest
    if signature[0] in "({":
        close = ")" if signature[0] == "(" else "}"
        inner, rest = "", signature[1:]
        while rest[0] != close:
            field, rest = complete_type(rest)
            inner += field
        return signature[0] + inner + close, rest[1:]
    return signature[0], signature[1:]


def split(signature):
    types = []
    while signature:
        one, signature = complete_type(signature)
        types.append(one)
    return types


class Writer:
    def __init__(self, order):
        self.order = order
        self.data = bytearray()

    def pad(self, alignment):
        while len(self.data) % alignment:
            self.data.append(0)

    def value(self, kind, value):
        self.pad(ALIGNMENT[kind[0]])
        if kind in FORMATS:
            self.data += struct.pack(self.order + FORMATS[kind], value)
        elif kind in "so":
            text = value.encode()
            self.data += struct.pack(self.order + "I", len(text)) + text + b"\0"
        elif kind == "g":
            self.data += bytes([len(value)]) + value.encode() + b"\0"
        elif kind == "v":
            inner, content = value
            self.value("g", inner)
            self.value(inner, content)
        elif kind[0] == "a":
            at = len(self.data)
            self.data += b"\0\0\0\0"
            self.pad(ALIGNMENT[kind[1]])
            start = len(self.data)
            for element in value:
                self.value(kind[1:], element)
            self.data[at:at + 4] = struct.pack(self.order + "I", len(self.data) - start)
        else:
            for field, content in zip(split(kind[1:-1]), value):
                self.value(field, content)


def message(kind, serial, fields, signature="", body=(), order="<"):
    # fields: (code, type, value); the signature field is added from the body.
    if signature:
        fields = fields + [(8, "g", signature)]
    writer = Writer(order)
    writer.data += struct.pack(order + "cBBBII", b"l" if order == "<" else b"B", kind, 0, 1, 0, serial)
    writer.value("a(yv)", [(code, (type_, value)) for code, type_, value in fields])
    writer.pad(8)
    start = len(writer.data)
    for one, value in zip(split(signature), body):
        writer.value(one, value)
    writer.data[4:8] = struct.pack(order + "I", len(writer.data) - start)
    return bytes(writer.data)


BUS = [(1, "o", "/org/freedesktop/DBus"), (2, "s", "org.freedesktop.DBus"), (6, "s", "org.freedesktop.DBus")]
LOGIN = [(1, "o", "/org/freedesktop/login1"), (2, "s", "org.freedesktop.login1.Manager"), (7, "s", ":1.7")]


def seeds():
    hello = message(1, 1, BUS + [(3, "s", "Hello")])
    welcome = message(2, 1, [(5, "u", 1), (6, "s", ":1.42"), (7, "s", "org.freedesktop.DBus")], "s", [":1.42"])
    sleep = message(4, 9, LOGIN + [(3, "s", "PrepareForSleep")], "b", [1], ">")
    inhibit = message(1, 3, LOGIN[:2] + [(6, "s", "org.freedesktop.login1"), (3, "s", "Inhibit")], "ssss",
                      ["sleep:shutdown", "quorvel", "Saving the battery log", "delay"])
    lock = message(2, 11, [(5, "u", 3), (9, "u", 1)], "h", [0])
    notify = message(1, 4, [(1, "o", "/org/freedesktop/Notifications"), (2, "s", "org.freedesktop.Notifications"),
                            (3, "s", "Notify"), (6, "s", "org.freedesktop.Notifications")], "susssasa{sv}i",
                     ["quorvel", 0, "battery", "Battery low", "10 % left", ["default", "Open"],
                      [("urgency", ("y", 2)), ("value", ("v", ("ad", [0.5, 1.5])))], -1], ">")
    error = message(3, 12, [(4, "s", "org.freedesktop.DBus.Error.ServiceUnknown"), (5, "u", 4)], "s",
                    ["The name org.freedesktop.Notifications was not provided by any .service files"])
    values = message(4, 13, LOGIN + [(3, "s", "Values")], "ynqiuxtdogv(ib)a{oa(sx)}",
                     [255, -2, 65535, -7, 7, -(1 << 40), 1 << 63, 2.5, "/a/b", "a{sv}", ("u", 3), (1, 0),
                      [("/x", [("y", 9)])]])
    return {"hello": hello, "welcome": welcome, "sleep-big-endian": sleep, "inhibit": inhibit, "lock": lock,
            "notify-big-endian": notify, "error": error, "values": values,
            "two-messages": welcome + sleep, "truncated": notify[:-9],
            "too-many-descriptors": message(2, 14, [(5, "u", 3), (9, "u", 9)], "h", [8])}


def main():
    corpus = os.path.join(HERE, "dbus-corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
