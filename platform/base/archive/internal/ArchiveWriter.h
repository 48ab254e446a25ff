#pragma once

#include "ArchiveAddressTable.h"
#include "ArchiveSlots.h"
#include "ArchiveTextTable.h"
#include "BinaryPropertyListBuffer.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Data.h>
#include <platform/base/Date.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/ArchiveKey.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <unordered_map>

namespace Base {

// The archive a KeyedArchiver writes: its property-list buffer, its objects
// and the caches that find their UIDs, and the steps that write each kind of
// object. Shared by the archiver and by the rewrite that checks whether an
// archive is in the form the archiver writes; nothing outside the library
// sees it.
#pragma GCC visibility push(hidden)

namespace ArchiveWriting {

constexpr int64_t archiveVersion = 100000;

using Ref = BinaryPropertyListBuffer::Ref;
// A file holds fewer than 2^32 objects, so fewer UIDs.
using Uid = uint32_t;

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

// What is known of one class, in a small table indexed by the ClassInfo's
// address.
struct ClassSlot {
    ClassInfo const* info { nullptr };
    Kind kind { Kind::Coded };
    bool kindKnown { false };
    Uid uid { 0 }; // 0 until the class description is written
};

// A text met before at an address, and the text its UID was found under
// (kept by the archive's TextTable).
struct StringSlot {
    std::string const* address { nullptr };
    char const* text { nullptr };
    uint32_t size { 0 };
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

// The keys and values of an object being written, and the scratch lists of
// its members.
struct Frame {
    std::vector<Ref> keys;
    std::vector<Ref> values;
    std::vector<Ref> memberKeys;
    std::vector<Ref> members;
};

// What a dictionary's value at one position was written as: a number by
// its kind and bits, a text by its bytes, or something else.
struct LastValue {
    enum class Kind : uint8_t {
        Other,
        Number,
        Text,
    };
    Kind kind { Kind::Other };
    Number::Kind numberKind { Number::Kind::Integer };
    uint64_t bits { 0 };
    std::string text;
    Ref ref { 0 };
};

// The keys of the dictionary written last: their String objects, their
// texts as the archive keeps them, the references of their UIDs and the
// list of those that the dictionary holds.
struct KeyShape {
    std::vector<std::shared_ptr<String>> objects;
    std::vector<std::string_view> texts;
    std::vector<Ref> refs;
    Ref list { Ref(-1) }; // none until it is written
    // The values of the last dictionary of these keys.
    std::vector<LastValue> values;
};

// Texts of keys and shared strings are short: compared in words.
inline bool sameText(std::string_view a, std::string_view b)
{
    size_t size = a.size();
    if (size != b.size())
        return false;
    char const* p = a.data();
    char const* q = b.data();
    auto word = [](char const* at) {
        uint64_t value;
        std::memcpy(&value, at, 8);
        return value;
    };
    auto half = [](char const* at) {
        uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    };
    if (size > 16)
        return std::memcmp(p, q, size) == 0;
    if (size >= 8)
        return word(p) == word(q) && word(p + size - 8) == word(q + size - 8);
    if (size >= 4)
        return half(p) == half(q) && half(p + size - 4) == half(q + size - 4);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != q[i])
            return false;
    }
    return true;
}

constexpr size_t classSlotCount = 64;
constexpr size_t stringSlotCount = 256;
constexpr unsigned stringSlotShift = 64 - 8;
static_assert(stringSlotCount == size_t(1) << (64 - stringSlotShift));
// Names at more addresses than this are looked up by the buffer alone.
constexpr size_t maxKeySlots = 1024;
constexpr size_t firstKeySlots = 32;
constexpr Ref noRef = Ref(-1);
// A thread keeps what it built an archive with for the next one unless it
// holds more than this.
constexpr size_t maxSpareBytes = size_t(64) << 20;

template<typename T> size_t heldBytes(std::vector<T> const& list)
{
    return list.capacity() * sizeof(T);
}

// The archive being written: the property-list buffer, the $objects (the
// reference of each UID's object), the reference of each UID, and the caches
// that find UIDs.
struct Archive {
    ClassInfo const* const numberInfo { &Number::staticClassInfo() };
    ClassInfo const* const stringInfo { &String::staticClassInfo() };
    ClassInfo const* const mutableStringInfo { &String::mutableClassInfo() };
    BinaryPropertyListBuffer out;
    std::vector<Ref> objects;
    // The reference of each UID's own property-list object plus one, 0 until
    // it is made.
    std::vector<Ref> uidRefs;
    std::vector<Frame> frames;
    size_t depth { 0 };
    AddressTable objectUids;
    TextTable texts;
    Uid booleanUids[2] { 0, 0 };
    std::unordered_map<ClassInfo const*, Uid> classUids;
    std::array<ClassSlot, classSlotCount> classSlots {};
    std::array<StringSlot, stringSlotCount> stringSlots {};
    std::array<Ref, std::size(archiveKeyNames)> nameRefs = noNameRefs();
    std::vector<KeySlot> keySlots = std::vector<KeySlot>(firstKeySlots);
    size_t keyCount { 0 };
    KeyShape lastKeys;
    bool writingDictionary { false };

    static std::array<Ref, std::size(archiveKeyNames)> noNameRefs()
    {
        std::array<Ref, std::size(archiveKeyNames)> refs;
        refs.fill(noRef);
        return refs;
    }

    Archive() { start(); }

    // UID 0 is always the "$null" string.
    void start() { newUid(out.addString("$null")); }

    // Forgets the archive, keeping the memory for the next.
    void clear()
    {
        out.clear();
        objects.clear();
        uidRefs.clear();
        depth = 0;
        objectUids.clear();
        texts.clear();
        booleanUids[0] = booleanUids[1] = 0;
        classUids.clear();
        classSlots.fill({});
        stringSlots.fill({});
        nameRefs = noNameRefs();
        lastKeys.objects.clear();
        lastKeys.texts.clear();
        lastKeys.refs.clear();
        lastKeys.values.clear();
        lastKeys.list = noRef;
        writingDictionary = false;
        if (keyCount != 0) {
            keySlots.assign(firstKeySlots, {});
            keyCount = 0;
        }
        start();
    }

    size_t heldBytes() const
    {
        size_t frameBytes = 0;
        for (auto const& frame : frames) {
            frameBytes += ArchiveWriting::heldBytes(frame.keys) + ArchiveWriting::heldBytes(frame.values)
                + ArchiveWriting::heldBytes(frame.memberKeys) + ArchiveWriting::heldBytes(frame.members);
        }
        return out.heldBytes() + ArchiveWriting::heldBytes(objects) + ArchiveWriting::heldBytes(uidRefs)
            + objectUids.heldBytes() + frameBytes;
    }

    Uid newUid(Ref ref)
    {
        objects.push_back(ref);
        uidRefs.push_back(0);
        return Uid(objects.size() - 1);
    }

    [[gnu::always_inline]] Ref refForUid(Uid uid)
    {
        if (uidRefs[uid] != 0)
            return uidRefs[uid] - 1;
        Ref ref = out.addNewUid(uid);
        uidRefs[uid] = ref + 1;
        return ref;
    }

    // Texts are mostly those of shared String objects and shared formats,
    // met again and again at the same address. The address alone is not
    // enough: a text freed while archiving may leave its place to another.
    Uid uidForString(std::string const& text) { return stringSlotFor(text).uid; }

    StringSlot const& stringSlotFor(std::string const& text)
    {
        auto& slot
            = stringSlots[(reinterpret_cast<uintptr_t>(&text) * 0x9E3779B97F4A7C15ull) >> stringSlotShift];
        if (slot.address == &text && sameText({ slot.text, slot.size }, text)) [[likely]]
            return slot;
        return fillStringSlot(slot, text);
    }

    [[gnu::noinline]] StringSlot const& fillStringSlot(StringSlot& slot, std::string const& text)
    {
        auto const& found = textSlotFor(text);
        slot = { &text, found.text, found.size, found.uid };
        return slot;
    }

    // The UID of a text found by its bytes alone, made when it is new.
    TextTable::Slot const& textSlotFor(std::string_view text)
    {
        auto& found = texts.find(text);
        if (found.uid == 0)
            texts.add(found, text, newUid(out.addString(text)));
        return found;
    }

    // A number's UID and the reference of the UID's object are found by the
    // number's value; the entry of the value keeps that reference. An
    // integer or real may have an entry without one, written in an object's
    // own keys.
    Ref refForNumber(Number const& number)
    {
        switch (number.kind()) {
        case Number::Kind::Boolean:
            return refForBoolean(number.boolValue());
        case Number::Kind::Integer:
            return refForEntry(out.integerEntry(number.longLongValue()));
        case Number::Kind::Real:
            return refForEntry(out.realEntry(number.doubleValue()));
        }
        return refForUid(0);
    }

    Ref refForBoolean(bool value)
    {
        auto& uid = booleanUids[value ? 1 : 0];
        if (uid == 0)
            uid = newUid(out.addBoolean(value));
        return refForUid(uid);
    }

    Ref refForEntry(BinaryPropertyListBuffer::Entry& entry)
    {
        if (entry.tag != 0)
            return entry.tag - 1;
        Ref ref = refForUid(newUid(entry.refPlusOne - 1));
        entry.tag = ref + 1;
        return ref;
    }

    // The slot of the class, or an empty one to fill. Classes whose
    // addresses hash alike each keep a slot of their own: where they
    // evicted each other, an archive alternating between two such classes
    // (a reading and its date) looked each of them up again every time,
    // in as many runs as their addresses happened to collide.
    ClassSlot& classSlotFor(ClassInfo const& info)
    {
        size_t home = slotIndex(reinterpret_cast<uintptr_t>(&info), classSlotCount);
        if (classSlots[home].info == &info) [[likely]]
            return classSlots[home];
        return probeClassSlot(info, home);
    }

    [[gnu::noinline]] ClassSlot& probeClassSlot(ClassInfo const& info, size_t home)
    {
        for (size_t i = 0; i < classSlotCount; ++i) {
            auto& slot = classSlots[(home + i) & (classSlotCount - 1)];
            if (slot.info == &info || !slot.info)
                return slot;
        }
        // Every slot is taken: the class takes its home slot over.
        auto& slot = classSlots[home];
        slot = {};
        return slot;
    }

    Kind kindOf(Object const& object, ClassSlot& slot)
    {
        if (slot.kindKnown)
            return slot.kind;
        // A ClassInfo names one class, so what one object of it is, every
        // object of it is.
        Kind kind = Kind::Coded;
        if (dynamic_cast<String const*>(&object))
            kind = Kind::String;
        else if (dynamic_cast<Number const*>(&object))
            kind = Kind::Number;
        else if (dynamic_cast<Data const*>(&object))
            kind = Kind::Data;
        else if (dynamic_cast<Array const*>(&object))
            kind = Kind::Array;
        else if (dynamic_cast<Dictionary const*>(&object))
            kind = Kind::Dictionary;
        else if (dynamic_cast<CalendarDate const*>(&object))
            kind = Kind::CalendarDate;
        else if (dynamic_cast<Date const*>(&object))
            kind = Kind::Date;
        else if (dynamic_cast<TimeZone const*>(&object))
            kind = Kind::TimeZone;
        slot.info = &object.classInfo();
        slot.kind = kind;
        slot.kindKnown = true;
        return kind;
    }

    Uid uidForClass(ClassInfo const& info)
    {
        auto& slot = classSlotFor(info);
        if (slot.uid != 0)
            return slot.uid;
        auto [it, inserted] = classUids.try_emplace(&info, 0);
        if (inserted) {
            std::vector<Ref> chain;
            for (auto const* each = &info; each; each = each->superclass)
                chain.push_back(out.addString(each->name));
            Ref const keys[] = { out.addString("$classname"), out.addString("$classes") };
            Ref const values[] = { out.addString(info.name), out.addArray(std::span<Ref const>(chain)) };
            it->second = newUid(out.addDictionary(std::span<Ref const>(keys), std::span<Ref const>(values)));
        }
        slot.info = &info;
        slot.uid = it->second;
        return it->second;
    }

    Ref refForKey(std::string_view key)
    {
        // The table marks an empty slot by its null address, which a key
        // without storage (a default string view) would have too.
        if (!key.data())
            key = std::string_view("", 0);
        // Key names are mostly literals, so they are found by where they
        // live, in an open-addressed table.
        auto address = key.data();
        size_t mask = keySlots.size() - 1;
        size_t index = slotIndex(reinterpret_cast<uintptr_t>(address) ^ key.size(), keySlots.size());
        for (; keySlots[index].address; index = (index + 1) & mask) {
            auto& slot = keySlots[index];
            if (slot.address == address && slot.size == key.size()) {
                if (!sameShortText(slot.text, key)) {
                    slot.text.assign(key);
                    slot.ref = out.addString(key);
                }
                return slot.ref;
            }
        }
        return addKey(key, index);
    }

    Ref addKey(std::string_view key, size_t index)
    {
        Ref ref = out.addString(key);
        if (keyCount >= maxKeySlots)
            return ref;
        keySlots[index] = { key.data(), key.size(), std::string(key), ref };
        if (++keyCount * 2 > keySlots.size()) {
            std::vector<KeySlot> old(keySlots.size() * 2);
            old.swap(keySlots);
            size_t mask = keySlots.size() - 1;
            for (auto& slot : old) {
                if (!slot.address)
                    continue;
                size_t at = slotIndex(reinterpret_cast<uintptr_t>(slot.address) ^ slot.size, keySlots.size());
                while (keySlots[at].address)
                    at = (at + 1) & mask;
                keySlots[at] = std::move(slot);
            }
        }
        return ref;
    }

    void beginObject()
    {
        if (depth == frames.size())
            frames.emplace_back();
        auto& frame = frames[depth++];
        frame.keys.clear();
        frame.values.clear();
    }

    Ref endObject(ClassInfo const& info)
    {
        addValue(ArchiveKey::Class, refForUid(uidForClass(info)));
        auto& frame = frames[depth - 1];
        Ref ref = out.addDictionary(std::span<Ref const>(frame.keys), std::span<Ref const>(frame.values));
        --depth;
        return ref;
    }

    void addValue(std::string_view key, Ref value)
    {
        // Outside any object (a caller encoding with no root) there is
        // nowhere to put a value; ignore it rather than write a malformed
        // archive.
        if (depth == 0)
            return;
        addValueForKeyRef(refForKey(key), value);
    }

    [[gnu::always_inline]] void addValue(ArchiveKey name, Ref value)
    {
        auto& keyRef = nameRefs[size_t(name)];
        if (keyRef == noRef)
            keyRef = out.addString(nameOf(name));
        addValueForKeyRef(keyRef, value);
    }

    void addValueForKeyRef(Ref key, Ref value)
    {
        auto& frame = frames[depth - 1];
        frame.keys.push_back(key);
        frame.values.push_back(value);
    }

    // The reference of the object's UID, the object written first when it
    // is new.
    Ref refFor(Object const* object, KeyedArchiver& coder)
    {
        if (!object)
            return refForUid(0);
        auto const& info = object->classInfo();
        // Numbers and strings are most of an archive's values, and their
        // classes are final: their ClassInfos name them without a table.
        if (&info == numberInfo)
            return refForNumber(static_cast<Number const&>(*object));
        if (&info == stringInfo || &info == mutableStringInfo)
            return refForUid(uidForString(static_cast<String const&>(*object).text()));
        auto& slot = classSlotFor(info);
        auto kind = kindOf(*object, slot);
        if (kind == Kind::String)
            return refForUid(uidForString(static_cast<String const&>(*object).text()));
        if (kind == Kind::Number)
            return refForNumber(static_cast<Number const&>(*object));
        return refForUid(uidForObject(*object, info, kind, coder));
    }

    Uid uidForObject(Object const& object, ClassInfo const& info, Kind kind, KeyedArchiver& coder)
    {
        // While the table is asked, the first of what the object's
        // encoding reads is asked for too.
        if (kind == Kind::Dictionary)
            prefetchStorage(static_cast<Dictionary const&>(object));
        else if (kind == Kind::CalendarDate || kind == Kind::Date)
            out.prefetchReal(static_cast<Date const&>(object).timeIntervalSinceReferenceDate());
        auto key = reinterpret_cast<uintptr_t>(&object);
        if (Uid uid = objectUids.find(key))
            return uid;
        Uid uid = newUid(0);
        objectUids.insert(key, uid);

        if (kind == Kind::Data) {
            objects[uid] = out.addData(static_cast<Data const&>(object).bytes());
            return uid;
        }
        beginObject();
        switch (kind) {
        case Kind::Array:
            encodeArray(static_cast<Array const&>(object), coder);
            break;
        case Kind::Dictionary:
            encodeDictionary(static_cast<Dictionary const&>(object), coder);
            break;
        case Kind::CalendarDate:
            encodeCalendarDate(static_cast<CalendarDate const&>(object), coder);
            break;
        case Kind::Date:
            encodeDate(static_cast<Date const&>(object));
            break;
        case Kind::TimeZone:
            encodeTimeZone(static_cast<TimeZone const&>(object));
            break;
        default:
            object.encodeWithCoder(coder);
            break;
        }
        objects[uid] = endObject(info);
        return uid;
    }

    static void prefetchStorage(Dictionary const& dictionary)
    {
        if (dictionary.count() == 0)
            return;
        auto first = *dictionary.begin();
        __builtin_prefetch(&first.key);
        __builtin_prefetch(&first.value);
    }

    void encodeArray(Array const& array, KeyedArchiver& coder)
    {
        auto const& members = array.objects();
        encodeMembers(
            members.size(), [&](size_t index) { return members[index].get(); }, coder);
    }

    template<typename MemberAt> void encodeMembers(size_t count, MemberAt memberAt, KeyedArchiver& coder)
    {
        encodeMembers(count, [&](size_t i) {
            // Members live all over the heap; asking for the ones after next
            // early hides much of the wait for them.
            if (i + 2 < count) {
                auto const* ahead = memberAt(i + 2);
                __builtin_prefetch(ahead);
                objectUids.prefetch(reinterpret_cast<uintptr_t>(ahead));
            }
            return refFor(memberAt(i), coder);
        });
    }

    // The members' references, each made by refAt(index); noRef stops.
    template<typename RefAt> bool encodeMembers(size_t count, RefAt refAt)
    {
        // Members may open frames of their own, which can move this one.
        size_t level = depth - 1;
        frames[level].members.clear();
        for (size_t i = 0; i < count; ++i) {
            Ref ref = refAt(i);
            if (ref == noRef)
                return false;
            frames[level].members.push_back(ref);
        }
        addValue(ArchiveKey::Objects, out.addArray(std::span<Ref const>(frames[level].members)));
        return true;
    }

    // An array no object stands for, so found in no table: the UID and the
    // steps are those of an Array with the members.
    template<typename MemberAt>
    Ref refForList(size_t count, MemberAt memberAt, Mutability mutability, KeyedArchiver& coder)
    {
        return refForList(count, mutability, [&](size_t i) {
            if (i + 2 < count) {
                auto const* ahead = memberAt(i + 2);
                __builtin_prefetch(ahead);
                objectUids.prefetch(reinterpret_cast<uintptr_t>(ahead));
            }
            return refFor(memberAt(i), coder);
        });
    }

    // noRef when refAt() gave it for a member.
    template<typename RefAt> Ref refForList(size_t count, Mutability mutability, RefAt refAt)
    {
        Uid uid = newUid(0);
        beginObject();
        if (!encodeMembers(count, refAt))
            return noRef;
        objects[uid] = endObject(
            mutability == Mutability::Mutable ? Array::mutableClassInfo() : Array::staticClassInfo());
        return refForUid(uid);
    }

    void encodeDictionary(Dictionary const& dictionary, KeyedArchiver& coder)
    {
        if (writingDictionary)
            return encodeInnerDictionary(dictionary, coder);
        writingDictionary = true;
        encodeOuterDictionary(dictionary, coder);
        writingDictionary = false;
    }

    // A dictionary written while another's values are (one inside another,
    // or inside a list inside another) leaves the last keys to that one,
    // whose values are found by their positions in them meanwhile. The
    // references are the same either way.
    void encodeInnerDictionary(Dictionary const& dictionary, KeyedArchiver& coder)
    {
        size_t level = depth - 1;
        frames[level].memberKeys.clear();
        frames[level].members.clear();
        for (auto const& entry : dictionary) {
            Ref key = refForUid(uidForString(entry.key->text()));
            Ref value = refFor(entry.value.get(), coder);
            frames[level].memberKeys.push_back(key);
            frames[level].members.push_back(value);
        }
        addValue(ArchiveKey::Keys, out.addArray(std::span<Ref const>(frames[level].memberKeys)));
        addValue(ArchiveKey::Objects, out.addArray(std::span<Ref const>(frames[level].members)));
    }

    void encodeOuterDictionary(Dictionary const& dictionary, KeyedArchiver& coder)
    {
        // Members may open frames of their own, which can move this one.
        size_t level = depth - 1;
        frames[level].members.clear();
        // The dictionaries of an archive mostly have the keys of the one
        // before; as a key's UID follows from its text, their references
        // are then taken whole. Those keys are kept alive, so that the same
        // String object is the same text.
        bool sameKeys = dictionary.count() == lastKeys.refs.size() && dictionary.count() != 0;
        if (sameKeys) {
            size_t i = 0;
            for (auto const& entry : dictionary) {
                if (entry.key != lastKeys.objects[i] && !sameText(lastKeys.texts[i], entry.key->text())) {
                    sameKeys = false;
                    break;
                }
                ++i;
            }
        }
        auto ahead = dictionary.begin();
        for (size_t i = 0; i < 2 && ahead != dictionary.end(); ++i)
            ++ahead;
        frames[level].members.resize(dictionary.count());
        if (sameKeys) {
            size_t i = 0;
            for (auto const& entry : dictionary) {
                if (ahead != dictionary.end()) {
                    __builtin_prefetch((*ahead).value.get());
                    ++ahead;
                }
                frames[level].members[i] = refForValue(entry.value.get(), lastKeys.values[i], coder);
                ++i;
            }
        } else {
            // The keys become the last keys as they are written: a
            // dictionary met meanwhile leaves the last keys alone.
            lastKeys.objects.clear();
            lastKeys.texts.clear();
            lastKeys.refs.clear();
            lastKeys.list = noRef;
            lastKeys.values.assign(dictionary.count(), {});
            size_t i = 0;
            for (auto const& entry : dictionary) {
                if (ahead != dictionary.end()) {
                    __builtin_prefetch((*ahead).value.get());
                    ++ahead;
                }
                auto const& slot = stringSlotFor(entry.key->text());
                lastKeys.objects.push_back(entry.key);
                lastKeys.texts.push_back({ slot.text, slot.size });
                lastKeys.refs.push_back(refForUid(slot.uid));
                frames[level].members[i] = refForValue(entry.value.get(), lastKeys.values[i], coder);
                ++i;
            }
        }
        // The same keys make a list of the same bytes.
        if (lastKeys.list == noRef)
            lastKeys.list = out.addArray(std::span<Ref const>(lastKeys.refs));
        else
            lastKeys.list = out.addCopy(lastKeys.list, lastKeys.refs.size());
        addValue(ArchiveKey::Keys, lastKeys.list);
        addValue(ArchiveKey::Objects, out.addArray(std::span<Ref const>(frames[level].members)));
    }

    // A dictionary's value, the same reference as at this position of the
    // last dictionary of these keys when it is an equal number or text:
    // dictionaries of readings mostly repeat some values (a design
    // capacity, a cycle count, a name), and equal numbers and texts are
    // written once, so their reference follows from their value.
    Ref refForValue(Object const* object, LastValue& last, KeyedArchiver& coder)
    {
        if (!object) {
            last.kind = LastValue::Kind::Other;
            return refForUid(0);
        }
        auto const& info = object->classInfo();
        if (&info == numberInfo) {
            auto const& number = static_cast<Number const&>(*object);
            auto kind = number.kind();
            uint64_t bits = kind == Number::Kind::Real ? std::bit_cast<uint64_t>(number.doubleValue())
                                                       : uint64_t(number.longLongValue());
            if (last.kind == LastValue::Kind::Number && last.numberKind == kind && last.bits == bits)
                return last.ref;
            Ref ref = refForNumber(number);
            last.kind = LastValue::Kind::Number;
            last.numberKind = kind;
            last.bits = bits;
            last.ref = ref;
            return ref;
        }
        if (&info == stringInfo || &info == mutableStringInfo) {
            auto const& text = static_cast<String const&>(*object).text();
            if (last.kind == LastValue::Kind::Text && sameText(last.text, text))
                return last.ref;
            Ref ref = refForUid(uidForString(text));
            last.kind = LastValue::Kind::Text;
            last.text.assign(text);
            last.ref = ref;
            return ref;
        }
        last.kind = LastValue::Kind::Other;
        return refFor(object, coder);
    }

    void encodeDate(Date const& date)
    {
        addValue(ArchiveKey::Time, out.addReal(date.timeIntervalSinceReferenceDate()));
    }

    void encodeCalendarDate(CalendarDate const& date, KeyedArchiver& coder)
    {
        encodeCalendarDate(
            date.timeIntervalSinceReferenceDate(), date.timeZone().get(),
            [&] { return uidForString(date.calendarFormat()); }, coder);
    }

    // A date by its parts; its format's UID is asked for once the zone is
    // written, as the format's text may be new.
    template<typename FormatUid>
    void encodeCalendarDate(double time, TimeZone const* zone, FormatUid formatUid, KeyedArchiver& coder)
    {
        addValue(ArchiveKey::Time, out.addReal(time));
        addValue(ArchiveKey::TimeZone, refFor(zone, coder));
        addValue(ArchiveKey::Format, refForUid(formatUid()));
    }

    void encodeTimeZone(TimeZone const& zone)
    {
        addValue(ArchiveKey::ZoneName, refForUid(uidForString(zone.name())));
        if (!zone.data().empty()) {
            Uid uid = newUid(0);
            objects[uid] = out.addData(zone.data());
            addValue(ArchiveKey::Data, refForUid(uid));
        }
    }

    std::vector<uint8_t> finish(Object const* root, KeyedArchiver& coder)
    {
        return finish(refFor(root, coder));
    }

    std::vector<uint8_t> finish(Ref rootUid)
    {
        Ref topKey = out.addString("root");
        Ref top = out.addDictionary(std::span<Ref const>(&topKey, 1), std::span<Ref const>(&rootUid, 1));
        Ref objectList = out.addArray(std::span<Ref const>(objects));
        Ref const keys[] = { out.addString("$version"), out.addString("$archiver"), out.addString("$top"),
            out.addString("$objects") };
        Ref const values[]
            = { out.addInteger(archiveVersion), out.addString("NSKeyedArchiver"), top, objectList };
        return out.takeFile(out.addDictionary(std::span<Ref const>(keys), std::span<Ref const>(values)));
    }
};

} // namespace ArchiveWriting

#pragma GCC visibility pop

} // namespace Base
