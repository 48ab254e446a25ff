#pragma once

#include "BinaryPropertyListWriter.h"
#include "Number.h"
#include "Object.h"
#include "String.h"
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // How the archiver writes an object.
    enum class Kind : uint8_t {
        Coded,
        String,
        Number,
        Data,
        Array,
        Dictionary,
        Date,
        CalendarDate,
        TimeZone,
    };

    // An open-addressed map from 64-bit keys (addresses, integers, the bits
    // of reals) to UIDs.
    class UidTable {
    public:
        std::optional<Uid> find(uint64_t key) const
        {
            size_t mask = m_slots.size() - 1;
            for (size_t index = indexFor(key); m_slots[index].uidPlusOne != 0; index = (index + 1) & mask) {
                if (m_slots[index].key == key)
                    return m_slots[index].uidPlusOne - 1;
            }
            return std::nullopt;
        }
        void insert(uint64_t key, Uid);
        void prefetch(uint64_t key) const { __builtin_prefetch(&m_slots[indexFor(key)]); }

    private:
        size_t indexFor(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
        struct Slot {
            uint64_t key { 0 };
            Uid uidPlusOne { 0 }; // 0 marks an empty slot
        };
        // Never empty, so that find() needs no test for it.
        std::vector<Slot> m_slots = std::vector<Slot>(64);
        unsigned m_shift { 64 - 6 };
        size_t m_count { 0 };
    };

    // What is known of one class, in a small table indexed by the
    // ClassInfo's address.
    struct ClassSlot {
        ClassInfo const* info { nullptr };
        Kind kind { Kind::Coded };
        Uid uid { 0 }; // 0 until the class description is written
    };
    // A text met before at an address, and the text its UID was found under
    // (a key of m_stringUids, so it lives as long as the archiver).
    struct StringSlot {
        std::string const* address { nullptr };
        std::string const* text { nullptr };
        Uid uid { 0 };
    };
    // A key name met at an address, and its reference. The name is kept to
    // check against, as another name may take the same address later.
    struct KeySlot {
        char const* address { nullptr };
        size_t size { 0 };
        std::string text;
        Ref ref { 0 };
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    KeyedArchiver();
    std::vector<uint8_t> finish(Object const* root);

    ClassSlot& classSlotFor(ClassInfo const&);
    Kind kindOf(Object const&, ClassSlot&);
    Uid uidFor(Object const*);
    using StringUids = std::unordered_map<std::string, Uid, StringHash, std::equal_to<>>;
    StringUids::iterator stringEntry(std::string_view);
    // Texts are mostly those of shared String objects and shared formats,
    // met again and again at the same address. The address alone is not
    // enough: a text freed while archiving may leave its place to another.
    Uid uidForString(std::string const& text)
    {
        auto& slot
            = m_stringSlots[(reinterpret_cast<uintptr_t>(&text) * 0x9E3779B97F4A7C15ull) >> stringSlotShift];
        if (slot.address == &text && sameText(*slot.text, text))
            return slot.uid;
        return addStringUid(text, slot);
    }
    Uid addStringUid(std::string const&, StringSlot&);
    // Texts compared here are short, so they are compared inline.
    static bool sameText(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        char const* p = a.data();
        char const* q = b.data();
        size_t n = a.size();
        for (; n >= 8; n -= 8, p += 8, q += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y)
                return false;
        }
        for (; n > 0; --n, ++p, ++q) {
            if (*p != *q)
                return false;
        }
        return true;
    }
    Uid uidForNumber(Number const&);
    Uid uidForClass(ClassInfo const&);
    Uid reserveUid();
    Ref refForUid(Uid uid)
    {
        if (uid < m_uidRefs.size() && m_uidRefs[uid] != noRef)
            return m_uidRefs[uid];
        return addUid(uid);
    }
    Ref addUid(Uid);
    Ref refForKey(std::string_view);
    // The key names the archiver writes itself, each with a slot of its own.
    enum class Name : uint8_t {
        Class,
        Objects,
        Keys,
        Time,
        TimeZone,
        Format,
        ZoneName,
        Data,
    };
    static constexpr std::string_view names[]
        = { "$class", "NS.objects", "NS.keys", "NS.time", "NS.timezone", "NS.format", "NS.name", "NS.data" };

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

    // The keys and values of the objects being written, innermost last, and
    // the scratch lists of their members.
    struct Frame {
        std::vector<Ref> keys;
        std::vector<Ref> values;
        std::vector<Ref> memberKeys;
        std::vector<Ref> members;
    };

    static constexpr size_t classSlotCount = 64;
    static constexpr size_t stringSlotCount = 256;
    static constexpr unsigned stringSlotShift = 64 - 8;
    static_assert(stringSlotCount == size_t(1) << (64 - stringSlotShift));
    // Names at more addresses than this are looked up by the writer alone.
    static constexpr size_t maxKeySlots = 1024;
    static constexpr Ref noRef = Ref(-1);

    ClassInfo const* const m_numberInfo { &Number::staticClassInfo() };
    ClassInfo const* const m_stringInfo { &String::staticClassInfo() };
    ClassInfo const* const m_mutableStringInfo { &String::mutableClassInfo() };
    BinaryPropertyListWriter m_writer;
    std::vector<Ref> m_objects;
    std::vector<Ref> m_uidRefs;
    std::vector<Frame> m_frames;
    size_t m_depth { 0 };
    UidTable m_objectUids;
    StringUids m_stringUids;
    UidTable m_integerUids;
    UidTable m_realUids;
    Uid m_booleanUids[2] { 0, 0 };
    std::unordered_map<ClassInfo const*, Uid> m_classUids;
    std::array<ClassSlot, classSlotCount> m_classSlots {};
    std::array<StringSlot, stringSlotCount> m_stringSlots {};
    std::array<Ref, std::size(names)> m_nameRefs = [] {
        std::array<Ref, std::size(names)> refs;
        refs.fill(noRef);
        return refs;
    }();
    std::vector<KeySlot> m_keySlots = std::vector<KeySlot>(32);
    size_t m_keyCount { 0 };
};
