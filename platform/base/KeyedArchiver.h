#pragma once

#include "ArchiveKey.h"
#include "BinaryPropertyListWriter.h"
#include "Number.h"
#include "Object.h"
#include "String.h"
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Array;
class CalendarDate;
class Data;
class Date;
class Dictionary;
class TimeZone;

// Writes a graph of objects as a keyed archive: a binary property list with
// "$archiver", "$version", "$top" and "$objects", where every object is one
// entry of "$objects" and objects refer to each other by UID. An object met
// twice is written once; equal strings and numbers are written once; each
// class's description is written once. Objects write their own keys through
// encodeWithCoder(); strings, numbers, data, arrays, dictionaries, dates and
// time zones are written by the archiver in the platform's own forms, so the
// files read back on the desktop platform too. Not thread-safe; one archiver
// per archive.
//
// Archives repeat themselves, and writing leans on that: an object's kind is
// known from its ClassInfo (looked up once per class), the property-list
// reference of each UID and of each key name is remembered once made, a
// shared text (a String's, a date's format) finds its UID by its address,
// checked against the text, and the scratch lists of each nesting level are
// reused.
class KeyedArchiver {
public:
    static std::vector<uint8_t> archivedDataWithRootObject(Object const* root);
    // Writes the archive to the path, replacing any file there atomically.
    static bool archiveRootObject(Object const* root, std::string const& path);

    void encodeObject(Object const*, std::string_view key);
    void encodeObject(std::shared_ptr<Object> const& object, std::string_view key)
    {
        encodeObject(object.get(), key);
    }
    void encodeInt32(int32_t, std::string_view key);
    void encodeInt64(int64_t, std::string_view key);
    void encodeBool(bool, std::string_view key);
    void encodeDouble(double, std::string_view key);
    // Bytes stored in the object itself rather than as a data object.
    void encodeBytes(std::span<uint8_t const>, std::string_view key);

private:
    using Ref = BinaryPropertyListWriter::Ref;
    using Uid = uint64_t;
    // Defined with the caches in KeyedArchiver.cpp.
    enum class Kind : uint8_t;
    using Name = ArchiveKey;
    struct ClassSlot;
    struct StringSlot;
    // What the archiver remembers while it writes: the UIDs of objects,
    // texts, numbers and classes, the references of UIDs and key names, and
    // the scratch lists of each nesting level.
    struct Caches;

    KeyedArchiver();
    ~KeyedArchiver();
    std::vector<uint8_t> finish(Object const* root);

    ClassSlot& classSlotFor(ClassInfo const&);
    Kind kindOf(Object const&, ClassSlot&);
    Uid uidFor(Object const*);
    Uid uidForString(std::string const& text);
    Uid addStringUid(std::string const&, StringSlot&);
    Uid uidForNumber(Number const&);
    Uid uidForClass(ClassInfo const&);
    Uid reserveUid();
    Ref refForUid(Uid uid);
    Ref addUid(Uid);
    Ref refForKey(std::string_view);

    void addValue(std::string_view key, Ref value);
    void addValue(Name, Ref value);
    void addValueForKeyRef(Ref key, Ref value);
    void beginObject();
    Ref endObject(ClassInfo const&);
    void encodeArray(Array const&);
    void encodeDictionary(Dictionary const&);
    void encodeDate(Date const&);
    void encodeCalendarDate(CalendarDate const&);
    void encodeTimeZone(TimeZone const&);

    BinaryPropertyListWriter m_writer;
    std::unique_ptr<Caches> m_caches;
};
