#pragma once

#include "BinaryPropertyListWriter.h"
#include "Object.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Array;
class CalendarDate;
class Data;
class Date;
class Dictionary;
class Number;
class String;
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

private:
    using Ref = BinaryPropertyListWriter::Ref;
    using Uid = uint64_t;

    KeyedArchiver();
    std::vector<uint8_t> finish(Object const* root);

    Uid uidFor(Object const*);
    Uid uidForString(std::string_view);
    Uid uidForNumber(Number const&);
    Uid uidForClass(ClassInfo const&);
    Uid reserveUid();
    void addValue(std::string_view key, Ref value);
    void beginObject();
    Ref endObject(ClassInfo const&);
    void encodeArray(Array const&);
    void encodeDictionary(Dictionary const&);
    void encodeDate(Date const&);
    void encodeCalendarDate(CalendarDate const&);
    void encodeTimeZone(TimeZone const&);

    // The keys and values of the objects being written, innermost last.
    struct Frame {
        std::vector<Ref> keys;
        std::vector<Ref> values;
    };

    BinaryPropertyListWriter m_writer;
    std::vector<Ref> m_objects;
    std::vector<Frame> m_frames;
    size_t m_depth { 0 };
    std::unordered_map<Object const*, Uid> m_objectUids;
    std::unordered_map<std::string, Uid> m_stringUids;
    std::unordered_map<int64_t, Uid> m_integerUids;
    std::unordered_map<uint64_t, Uid> m_realUids;
    Uid m_booleanUids[2] { 0, 0 };
    std::unordered_map<ClassInfo const*, Uid> m_classUids;
};
