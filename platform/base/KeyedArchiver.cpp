#include "KeyedArchiver.h"
#include "ArchiveKey.h"
#include "ArchiveShape.h"
#include "ArchiveSlots.h"
#include "Array.h"
#include "BinaryPropertyListBuffer.h"
#include "BinaryPropertyListReader.h"
#include "CalendarDate.h"
#include "ClassRegistry.h"
#include "Data.h"
#include "Date.h"
#include "Dictionary.h"
#include "FileManager.h"
#include "Number.h"
#include "String.h"
#include "TimeZone.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

namespace {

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

// An open-addressed map from objects' addresses to their UIDs, at most half
// full. A slot belongs to the archive of its generation, so that the next
// archive finds the table empty without clearing it; a table far larger than
// the last archive needed is given back.
class AddressTable {
public:
    AddressTable() = default;
    ~AddressTable() { std::free(m_slots); }
    AddressTable(AddressTable const&) = delete;
    AddressTable& operator=(AddressTable const&) = delete;

    // The UID of the object at the address, or 0 (the UID of "$null", which
    // no object has).
    Uid find(uintptr_t key) const
    {
        for (size_t index = indexFor(key); m_slots[index].generation == m_generation;
             index = (index + 1) & m_mask) {
            if (m_slots[index].key == key)
                return m_slots[index].uid;
        }
        return 0;
    }
    // For an address not in the table.
    void insert(uintptr_t key, Uid uid)
    {
        if ((m_count + 1) * 2 > m_mask + 1)
            grow();
        size_t index = indexFor(key);
        while (m_slots[index].generation == m_generation)
            index = (index + 1) & m_mask;
        m_slots[index] = { key, uid, m_generation };
        ++m_count;
    }
    void prefetch(uintptr_t key) const { __builtin_prefetch(&m_slots[indexFor(key)]); }
    size_t heldBytes() const { return (m_mask + 1) * sizeof(Slot); }
    void clear()
    {
        if (m_count == 0)
            return;
        size_t count = m_mask + 1;
        bool tooLarge = count > 4096 && m_count * 8 < count;
        m_count = 0;
        if (tooLarge) {
            std::free(m_slots);
            m_slots = nullptr;
            grow();
        } else if (++m_generation == 0) {
            std::memset(m_slots, 0, count * sizeof(Slot));
            m_generation = 1;
        }
    }

private:
    struct Slot {
        uintptr_t key;
        Uid uid;
        uint32_t generation; // a slot of another generation is empty
    };

    // Objects made one after another lie near each other and are mostly
    // written one after another: within a stretch of memory as large as the
    // table has slots of sixteen bytes, their slots keep their order, so
    // that nearby objects share cache lines of the table. Each stretch
    // starts at a slot of its own, found by a hash.
    size_t indexFor(uintptr_t key) const
    {
        uintptr_t unit = key >> 4;
        uintptr_t stretch = unit >> (64 - m_shift);
        return size_t(unit + ((stretch * 0x9E3779B97F4A7C15ull) >> m_shift)) & m_mask;
    }
    void grow()
    {
        Slot* old = m_slots;
        size_t oldCount = old ? m_mask + 1 : 0;
        size_t count = oldCount ? 2 * oldCount : 64;
        auto* slots = static_cast<Slot*>(std::calloc(count, sizeof(Slot)));
        if (!slots)
            throw std::bad_alloc();
        uint32_t generation = m_generation;
        m_slots = slots;
        m_mask = count - 1;
        m_shift = 64 - std::countr_zero(count);
        m_generation = 1;
        for (size_t i = 0; i < oldCount; ++i) {
            if (old[i].generation != generation)
                continue;
            size_t index = indexFor(old[i].key);
            while (m_slots[index].generation == m_generation)
                index = (index + 1) & m_mask;
            m_slots[index] = { old[i].key, old[i].uid, m_generation };
        }
        std::free(old);
    }

    // Never empty, so that find() needs no test for it.
    Slot* m_slots { static_cast<Slot*>(std::calloc(64, sizeof(Slot))) };
    size_t m_mask { 63 };
    unsigned m_shift { 64 - 6 };
    size_t m_count { 0 };
    uint32_t m_generation { 1 };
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

// The UIDs of the archive's texts, found by their bytes: an open-addressed
// table, at most half full, whose slots keep a copy of their text in blocks
// of the table's own.
class TextTable {
public:
    struct Slot {
        uint64_t hash;
        char const* text;
        uint32_t size;
        Uid uid; // 0 marks an empty slot
    };

    // The text's slot, or the empty one where it belongs, which add() then
    // fills. There is always room for one more.
    Slot& find(std::string_view text)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        uint64_t hash = hashOf(text);
        size_t mask = m_slots.size() - 1;
        for (size_t index = hash >> m_shift;; index = (index + 1) & mask) {
            Slot& slot = m_slots[index];
            if (slot.uid == 0) {
                slot.hash = hash;
                return slot;
            }
            if (slot.hash == hash && slot.size == text.size()
                && (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0))
                return slot;
        }
    }
    void add(Slot& slot, std::string_view text, Uid uid)
    {
        slot.text = store(text);
        slot.size = uint32_t(text.size());
        slot.uid = uid;
        ++m_count;
    }
    void clear()
    {
        if (m_count == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot {});
        m_count = 0;
        m_blocks.clear();
        m_free = nullptr;
        m_room = 0;
    }

private:
    static constexpr size_t blockSize = 4096;

    static uint64_t hashOf(std::string_view text)
    {
        constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
        uint64_t hash = text.size() * multiplier;
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            hash = (hash ^ word) * multiplier;
            hash ^= hash >> 29;
        }
        uint64_t tail = 0;
        for (; i < text.size(); ++i)
            tail = (tail << 8) | uint8_t(text[i]);
        hash = (hash ^ tail) * multiplier;
        return hash ^ (hash >> 32);
    }

    char const* store(std::string_view text)
    {
        // Long texts have blocks of their own.
        if (text.size() > blockSize / 4) {
            m_blocks.push_back(std::make_unique<char[]>(text.size()));
            std::memcpy(m_blocks.back().get(), text.data(), text.size());
            return m_blocks.back().get();
        }
        if (text.size() > m_room) {
            m_blocks.push_back(std::make_unique<char[]>(blockSize));
            m_free = m_blocks.back().get();
            m_room = blockSize;
        }
        char* at = m_free;
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        m_free += text.size();
        m_room -= text.size();
        return at;
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(m_slots.size());
        size_t mask = m_slots.size() - 1;
        for (auto const& slot : old) {
            if (slot.uid == 0)
                continue;
            size_t index = slot.hash >> m_shift;
            while (m_slots[index].uid != 0)
                index = (index + 1) & mask;
            m_slots[index] = slot;
        }
    }

    std::vector<Slot> m_slots;
    unsigned m_shift { 64 };
    size_t m_count { 0 };
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // The free end of the block being filled.
    char* m_free { nullptr };
    size_t m_room { 0 };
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
            frameBytes += ::heldBytes(frame.keys) + ::heldBytes(frame.values) + ::heldBytes(frame.memberKeys)
                + ::heldBytes(frame.members);
        }
        return out.heldBytes() + ::heldBytes(objects) + ::heldBytes(uidRefs) + objectUids.heldBytes()
            + frameBytes;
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

// Writes an archive again from its own objects, taking the steps that
// archiving what it decodes to would take (the same Archive, the same calls
// in the same order), so that comparing the result with the archive tells
// whether it is in the form the archiver writes. Only what an ArchiveShape
// describes is taken, and only where decoding it keeps every value as the
// file has it: no value dropped, none made anew (a default zone or format),
// no object met while it is being written. Anything else stops the rewrite,
// which then says nothing about the archive. Objects are known by their
// property-list object, as the unarchiver shares what one object decodes to
// between the UIDs that name it; time zones are the zones themselves, as
// TimeZone::named() gives them, for the archiver tells zones apart by
// address.
class Rewrite {
public:
    using FileRef = BinaryPropertyListReader::Ref;

    Rewrite(
        Archive& archive, BinaryPropertyListReader const& reader, KeyedArchiver& coder, size_t memberBudget)
        : m_archive(archive)
        , m_reader(reader)
        , m_coder(coder)
        , m_memberBudget(memberBudget)
    { }

    std::optional<std::vector<uint8_t>> run(ArchiveShape const& root)
    {
        auto top = m_reader.dictionaryValue(m_reader.topObject());
        if (!top)
            return std::nullopt;
        auto objectsRef = m_reader.find(*top, "$objects");
        auto topRef = m_reader.find(*top, "$top");
        if (!objectsRef || !topRef)
            return std::nullopt;
        auto objects = m_reader.arrayValue(*objectsRef);
        auto topDictionary = m_reader.dictionaryValue(*topRef);
        if (!objects || !topDictionary || objects->count() >= std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        auto rootRef = m_reader.find(*topDictionary, "root");
        if (!rootRef)
            return std::nullopt;
        m_objects = *objects;
        m_made.assign(m_reader.objectCount(), Made {});
        m_targets.assign(m_reader.objectCount(), 0);
        m_nameOfKey.assign(m_reader.objectCount(), 0);
        // Every name is known before the first key is, so that no key is
        // taken for none of them while its name is still to come.
        m_names.assign(std::begin(archiveKeyNames), std::end(archiveKeyNames));
        if (!addMemberNames(root))
            return std::nullopt;
        ArchiveShape const* const roots[] = { &root };
        Ref written = object(*rootRef, roots);
        if (written == noRef)
            return std::nullopt;
        return m_archive.finish(written);
    }

private:
    enum class Seen : uint8_t {
        No,
        Writing,
        Object,
        List,
        Date,
        Zone,
        Dictionary,
        Text,
        Scalar,
    };
    // What a property-list object was written as: its UID (the reference
    // of a number or boolean, an index into m_zones for a zone).
    struct Made {
        uint32_t value { 0 };
        Seen seen { Seen::No };
        ArchiveShape const* shape { nullptr };
    };
    enum class ClassKind : uint8_t {
        Other,
        Array,
        MutableArray,
        Dictionary,
        MutableDictionary,
        CalendarDate,
        TimeZone,
        Registered,
    };
    struct ClassOf {
        ClassKind kind { ClassKind::Other };
        ClassInfo const* info { nullptr };
    };
    // The key names asked for are numbered: the platform's own as their
    // ArchiveKeys, then the shapes' own.
    static constexpr size_t maxNames = 32;
    static constexpr uint8_t noName = 0xFF;
    static constexpr FileRef noValue = FileRef(-1);
    // A dictionary's values by name: for each name, the value of its first
    // key with that text, or noValue.
    struct Values {
        std::array<FileRef, maxNames> refs;
        FileRef operator[](ArchiveKey key) const { return refs[size_t(key)]; }
        FileRef operator[](uint8_t name) const { return refs[name]; }
    };
    // Far below the unarchiver's limit, which shapes do not come near.
    static constexpr size_t maxDepth = 64;
    static constexpr size_t maxClasses = 64;

    // The object a UID value names, and what was made of it; null for UID 0
    // and for anything that is not a UID naming an object.
    Made* target(FileRef valueRef, FileRef& ref)
    {
        if (valueRef < m_targets.size() && m_targets[valueRef] != 0) {
            ref = m_targets[valueRef] - 1;
            return &m_made[ref];
        }
        auto uid = m_reader.uidValue(valueRef);
        if (!uid || *uid == 0 || *uid >= m_objects.count())
            return nullptr;
        ref = m_objects.at(*uid);
        if (ref >= m_made.size())
            return nullptr;
        if (valueRef < m_targets.size())
            m_targets[valueRef] = uint32_t(ref + 1);
        return &m_made[ref];
    }

    bool addMemberNames(ArchiveShape const& shape)
    {
        for (auto const& member : shape.members) {
            if (nameOf(member) == noName) {
                // Members of several shapes may share a name.
                auto same = std::find(m_names.begin(), m_names.end(), member.key);
                if (same == m_names.end()) {
                    if (m_names.size() >= maxNames)
                        return false;
                    same = m_names.insert(m_names.end(), member.key);
                }
                m_memberNames.emplace_back(&member, uint8_t(same - m_names.begin()));
            }
            for (auto const* element : member.elements) {
                if (element != &shape && !addMemberNames(*element))
                    return false;
            }
        }
        return true;
    }

    uint8_t nameOf(ArchiveShape::Member const& member) const
    {
        for (auto const& [which, name] : m_memberNames) {
            if (which == &member)
                return name;
        }
        return noName;
    }

    // Reads the values of the names in one pass over the keys. Each key
    // string is compared with the names once; keys are mostly shared.
    void read(BinaryPropertyListReader::DictionaryView const& dictionary, Values& values)
    {
        values.refs.fill(noValue);
        for (size_t i = 0; i < dictionary.count(); ++i) {
            FileRef key = dictionary.keys.at(i);
            uint8_t name = noName;
            if (key < m_nameOfKey.size() && m_nameOfKey[key] != 0) {
                name = m_nameOfKey[key] == noName ? noName : uint8_t(m_nameOfKey[key] - 1);
            } else {
                for (size_t each = 0; each < m_names.size(); ++each) {
                    if (m_reader.stringEquals(key, m_names[each])) {
                        name = uint8_t(each);
                        break;
                    }
                }
                if (key < m_nameOfKey.size())
                    m_nameOfKey[key] = name == noName ? noName : uint8_t(name + 1);
            }
            if (name != noName && values.refs[name] == noValue)
                values.refs[name] = dictionary.values.at(i);
        }
    }

    ClassOf classOf(Values const& values)
    {
        auto classUid = values[ArchiveKey::Class] == noValue ? std::nullopt
                                                             : m_reader.uidValue(values[ArchiveKey::Class]);
        if (!classUid)
            return {};
        for (auto const& known : m_classes) {
            if (known.first == *classUid)
                return known.second;
        }
        // A session has a handful of classes; a file of many is none the
        // shapes describe, and is not searched through again and again.
        if (m_classes.size() >= maxClasses)
            return {};
        ClassOf found;
        if (*classUid < m_objects.count()) {
            auto description = m_reader.dictionaryValue(m_objects.at(*classUid));
            auto nameRef = description ? m_reader.find(*description, "$classname") : std::nullopt;
            auto name = nameRef ? m_reader.stringValue(*nameRef) : std::nullopt;
            if (name)
                found = classNamed(*name);
        }
        m_classes.emplace_back(*classUid, found);
        return found;
    }

    // As the unarchiver tells classes apart: the platform's own names first.
    static ClassOf classNamed(std::string_view name)
    {
        static std::pair<std::string_view, ClassKind> const platformKinds[] = {
            { "NSArray", ClassKind::Array },
            { "NSMutableArray", ClassKind::MutableArray },
            { "NSDictionary", ClassKind::Dictionary },
            { "NSMutableDictionary", ClassKind::MutableDictionary },
            { "NSCalendarDate", ClassKind::CalendarDate },
            { "NSTimeZone", ClassKind::TimeZone },
            { "NSLocalTimeZone", ClassKind::TimeZone },
            { "NSDate", ClassKind::Other },
            { "NSString", ClassKind::Other },
            { "NSMutableString", ClassKind::Other },
            { "NSData", ClassKind::Other },
            { "NSMutableData", ClassKind::Other },
            { "NSNull", ClassKind::Other },
        };
        for (auto const& [platformName, kind] : platformKinds) {
            if (platformName == name)
                return { kind, nullptr };
        }
        if (auto const* info = ClassRegistry::find(name); info && info->isDecodable())
            return { ClassKind::Registered, info };
        return {};
    }

    bool takeMembers(size_t count)
    {
        if (count > m_memberBudget)
            return false;
        m_memberBudget -= count;
        return true;
    }

    // An object met through a UID value: made before as `seen` (its Made
    // then says what it was made as), or met for the first time, with its
    // dictionary's values read and its class found; anything else fails.
    enum class Meeting : uint8_t {
        Fails,
        Again,
        First,
    };
    struct Met {
        FileRef ref { 0 };
        Made* made { nullptr };
        Values values;
        ClassOf type;
    };
    Meeting meet(FileRef valueRef, Seen seen, Met& met)
    {
        met.made = target(valueRef, met.ref);
        if (!met.made)
            return Meeting::Fails;
        if (met.made->seen == seen)
            return Meeting::Again;
        if (met.made->seen != Seen::No)
            return Meeting::Fails;
        auto dictionary = m_reader.dictionaryValue(met.ref);
        if (!dictionary)
            return Meeting::Fails;
        read(*dictionary, met.values);
        met.type = classOf(met.values);
        return Meeting::First;
    }

    // An object of one of the shapes, as the object of its class decoded
    // from it writes itself.
    Ref object(FileRef valueRef, std::span<ArchiveShape const* const> shapes)
    {
        Met met;
        switch (meet(valueRef, Seen::Object, met)) {
        case Meeting::Fails:
            return noRef;
        case Meeting::Again:
            if (std::find(shapes.begin(), shapes.end(), met.made->shape) == shapes.end())
                return noRef;
            return m_archive.refForUid(met.made->value);
        case Meeting::First:
            break;
        }
        auto found = std::find_if(shapes.begin(), shapes.end(),
            [&](ArchiveShape const* shape) { return shape->info == met.type.info; });
        if (met.type.kind != ClassKind::Registered || found == shapes.end() || m_depth >= maxDepth)
            return noRef;
        auto const& shape = **found;
        auto const& values = met.values;
        auto ref = met.ref;
        met.made->seen = Seen::Writing;
        ++m_depth;
        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        for (auto const& member : shape.members) {
            uint8_t name = nameOf(member);
            FileRef valueAt = name == noName ? noValue : values[name];
            Ref value = noRef;
            switch (member.value) {
            case ArchiveShape::Value::ObjectList:
                if (valueAt != noValue)
                    value = list(valueAt, member.elements);
                break;
            case ArchiveShape::Value::StringOrNothing:
                value = stringOrNothing(valueAt);
                break;
            case ArchiveShape::Value::CalendarDate:
                if (valueAt != noValue)
                    value = date(valueAt);
                break;
            case ArchiveShape::Value::Dictionary:
                if (valueAt != noValue)
                    value = dictionaryOfScalars(valueAt);
                break;
            }
            if (value == noRef)
                return noRef;
            m_archive.addValue(member.key, value);
        }
        m_archive.objects[written] = m_archive.endObject(*shape.info);
        --m_depth;
        m_made[ref] = { written, Seen::Object, &shape };
        return m_archive.refForUid(written);
    }

    // The list is written as a list of the decoded objects, by encodeArray():
    // always a new, mutable array.
    Ref list(FileRef valueRef, std::span<ArchiveShape const* const> elements)
    {
        // A list is met once: archiving a session makes a new one.
        Met met;
        if (meet(valueRef, Seen::List, met) != Meeting::First)
            return noRef;
        auto kind = met.type.kind;
        if ((kind != ClassKind::Array && kind != ClassKind::MutableArray)
            || met.values[ArchiveKey::Objects] == noValue)
            return noRef;
        BinaryPropertyListReader::RefList members;
        if (auto list = m_reader.arrayValue(met.values[ArchiveKey::Objects]))
            members = *list;
        else
            return noRef;
        if (!takeMembers(members.count()))
            return noRef;
        met.made->seen = Seen::List;
        return m_archive.refForList(members.count(), Mutability::Mutable,
            [&](size_t index) { return object(members.at(index), elements); });
    }

    Ref stringOrNothing(FileRef valueRef)
    {
        if (valueRef == noValue)
            return m_archive.refForUid(0);
        auto uid = m_reader.uidValue(valueRef);
        if (!uid)
            return noRef;
        if (*uid == 0)
            return m_archive.refForUid(0);
        FileRef ref = 0;
        auto* made = target(valueRef, ref);
        if (!made || !isText(ref, *made))
            return noRef;
        return m_archive.refForUid(textUid(ref, *made));
    }

    // Whether the object is a plain string; checked before textUid(), which
    // writes it. What the reader types as a string always reads as text.
    bool isText(FileRef ref, Made const& made) const
    {
        if (made.seen == Seen::Text)
            return true;
        return made.seen == Seen::No && m_reader.typeOf(ref) == BinaryPropertyListReader::Type::String;
    }

    // The UID of a plain string's text, written when it is new.
    Uid textUid(FileRef ref, Made& made)
    {
        if (made.seen == Seen::Text)
            return made.value;
        Uid written = m_archive.textSlotFor(*m_reader.stringValue(ref)).uid;
        made = { written, Seen::Text, nullptr };
        return written;
    }

    Ref date(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Date, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_archive.refForUid(met.made->value) : noRef;
        auto const& values = met.values;
        if (met.type.kind != ClassKind::CalendarDate || values[ArchiveKey::Time] == noValue
            || values[ArchiveKey::TimeZone] == noValue || values[ArchiveKey::Format] == noValue)
            return noRef;
        auto time = m_reader.realValue(values[ArchiveKey::Time]);
        if (!time || !std::isfinite(*time))
            return noRef;
        FileRef format = 0;
        auto* formatMade = target(values[ArchiveKey::Format], format);
        if (!formatMade || !isText(format, *formatMade))
            return noRef;
        met.made->seen = Seen::Writing;
        auto const* zone = timeZone(values[ArchiveKey::TimeZone]);
        if (!zone)
            return noRef;
        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        m_archive.encodeCalendarDate(
            *time, zone, [&] { return textUid(format, m_made[format]); }, m_coder);
        m_archive.objects[written] = m_archive.endObject(CalendarDate::staticClassInfo());
        m_made[met.ref] = { written, Seen::Date, nullptr };
        return m_archive.refForUid(written);
    }

    TimeZone const* timeZone(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Zone, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_zones[met.made->value].get() : nullptr;
        auto const& values = met.values;
        if (met.type.kind != ClassKind::TimeZone || values[ArchiveKey::Data] != noValue
            || values[ArchiveKey::ZoneName] == noValue)
            return nullptr;
        FileRef nameAt = 0;
        auto* nameMade = target(values[ArchiveKey::ZoneName], nameAt);
        if (!nameMade || !isText(nameAt, *nameMade))
            return nullptr;
        // Kept for the whole rewrite, as the decoded dates would keep them,
        // so that a name met again gives the same zone.
        m_zones.push_back(TimeZone::named(*m_reader.stringValue(nameAt)));
        m_made[met.ref] = { uint32_t(m_zones.size() - 1), Seen::Zone, nullptr };
        return m_zones.back().get();
    }

    Ref dictionaryOfScalars(FileRef valueRef)
    {
        Met met;
        if (auto meeting = meet(valueRef, Seen::Dictionary, met); meeting != Meeting::First)
            return meeting == Meeting::Again ? m_archive.refForUid(met.made->value) : noRef;
        auto const& named = met.values;
        auto kind = met.type.kind;
        if ((kind != ClassKind::Dictionary && kind != ClassKind::MutableDictionary)
            || named[ArchiveKey::Keys] == noValue || named[ArchiveKey::Objects] == noValue)
            return noRef;
        BinaryPropertyListReader::RefList keys;
        BinaryPropertyListReader::RefList values;
        if (auto list = m_reader.arrayValue(named[ArchiveKey::Keys]))
            keys = *list;
        else
            return noRef;
        if (auto list = m_reader.arrayValue(named[ArchiveKey::Objects]))
            values = *list;
        else
            return noRef;
        if (keys.count() != values.count() || !takeMembers(keys.count()))
            return noRef;
        met.made->seen = Seen::Writing;

        Uid written = m_archive.newUid(0);
        m_archive.beginObject();
        auto& frame = m_archive.frames[m_archive.depth - 1];
        frame.memberKeys.clear();
        frame.members.clear();
        // The dictionaries of a session mostly name the very key strings of
        // the one before, which were found to be distinct texts then and
        // whose references are known: only the values are written.
        auto keyBytes = keys.bytes();
        bool knownKeys = keyBytes.size() == m_distinctKeys.size()
            && std::equal(keyBytes.begin(), keyBytes.end(), m_distinctKeys.begin());
        for (size_t i = 0; i < keys.count(); ++i) {
            if (!knownKeys) {
                FileRef keyAt = 0;
                auto* key = target(keys.at(i), keyAt);
                if (!key || !isText(keyAt, *key))
                    return noRef;
                frame.memberKeys.push_back(m_archive.refForUid(textUid(keyAt, *key)));
            }
            Ref value = scalar(values.at(i));
            if (value == noRef)
                return noRef;
            frame.members.push_back(value);
        }
        if (!knownKeys) {
            // Keys with equal texts would be one key once decoded; texts are
            // written once, so their references tell them apart.
            std::vector<Ref> sorted(frame.memberKeys);
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                return noRef;
            m_distinctKeys.assign(keyBytes.begin(), keyBytes.end());
            m_distinctKeyRefs.assign(frame.memberKeys.begin(), frame.memberKeys.end());
            m_distinctKeyList = noRef;
        }
        // The same keys make a list of the same bytes.
        if (m_distinctKeyList == noRef)
            m_distinctKeyList = m_archive.out.addArray(std::span<Ref const>(m_distinctKeyRefs));
        else
            m_distinctKeyList = m_archive.out.addCopy(m_distinctKeyList, m_distinctKeyRefs.size());
        m_archive.addValue(ArchiveKey::Keys, m_distinctKeyList);
        m_archive.addValue(ArchiveKey::Objects, m_archive.out.addArray(std::span<Ref const>(frame.members)));
        m_archive.objects[written]
            = m_archive.endObject(kind == ClassKind::MutableDictionary ? Dictionary::mutableClassInfo()
                                                                       : Dictionary::staticClassInfo());
        m_made[met.ref] = { written, Seen::Dictionary, nullptr };
        return m_archive.refForUid(written);
    }

    // A string, number or boolean value, as the archiver writes the String
    // or Number decoded from it.
    Ref scalar(FileRef valueRef)
    {
        FileRef ref = 0;
        auto* made = target(valueRef, ref);
        if (!made)
            return noRef;
        switch (made->seen) {
        case Seen::Scalar:
            return made->value;
        case Seen::Text:
            return m_archive.refForUid(made->value);
        case Seen::No:
            break;
        default:
            return noRef;
        }
        Ref written = noRef;
        switch (m_reader.typeOf(ref)) {
        case BinaryPropertyListReader::Type::String:
            if (!isText(ref, *made))
                return noRef;
            return m_archive.refForUid(textUid(ref, *made));
        case BinaryPropertyListReader::Type::Integer:
            if (auto value = m_reader.integerValue(ref))
                written = m_archive.refForEntry(m_archive.out.integerEntry(*value));
            break;
        case BinaryPropertyListReader::Type::Real:
            if (auto value = m_reader.realValue(ref))
                written = m_archive.refForEntry(m_archive.out.realEntry(*value));
            break;
        case BinaryPropertyListReader::Type::Boolean:
            if (auto value = m_reader.booleanValue(ref))
                written = m_archive.refForBoolean(*value);
            break;
        default:
            break;
        }
        if (written != noRef)
            *made = { written, Seen::Scalar, nullptr };
        return written;
    }

    Archive& m_archive;
    BinaryPropertyListReader const& m_reader;
    KeyedArchiver& m_coder;
    size_t m_memberBudget { 0 };
    BinaryPropertyListReader::RefList m_objects;
    // By property-list object.
    std::vector<Made> m_made;
    // By UID object: the object it names, plus one; 0 until asked.
    std::vector<uint32_t> m_targets;
    std::vector<std::shared_ptr<TimeZone>> m_zones;
    std::vector<std::pair<uint64_t, ClassOf>> m_classes;
    std::vector<std::string_view> m_names;
    std::vector<std::pair<ArchiveShape::Member const*, uint8_t>> m_memberNames;
    // By key string: its name plus one, noName for none, 0 until asked.
    std::vector<uint8_t> m_nameOfKey;
    // The bytes of the last key list found to have distinct texts.
    std::vector<uint8_t> m_distinctKeys;
    std::vector<Ref> m_distinctKeyRefs;
    // The list of those references written last, none until one is.
    Ref m_distinctKeyList { noRef };
    size_t m_depth { 0 };
};

} // namespace

// Its own type, so that the archiver's steps stay inside this file.
struct KeyedArchiver::State : Archive { };

std::unique_ptr<KeyedArchiver::State>& KeyedArchiver::spareState()
{
    static thread_local std::unique_ptr<State> spare;
    return spare;
}

KeyedArchiver::KeyedArchiver()
    : m_state(spareState() ? std::move(spareState()) : std::make_unique<State>())
{ }

KeyedArchiver::~KeyedArchiver()
{
    // An archiver made while another writes on this thread (an object
    // archiving something of its own) makes its own state, and the first to
    // end keeps its state for the next.
    auto& spare = spareState();
    if (spare || m_state->heldBytes() > maxSpareBytes)
        return;
    m_state->clear();
    spare = std::move(m_state);
}

std::vector<uint8_t> KeyedArchiver::archivedDataWithRootObject(Object const* root)
{
    KeyedArchiver archiver;
    return archiver.m_state->finish(root, archiver);
}

bool KeyedArchiver::rewritesUnchanged(std::span<uint8_t const> archive, ArchiveShape const& root)
{
    try {
        auto reader = BinaryPropertyListReader::create(archive);
        if (!reader)
            return false;
        KeyedArchiver archiver;
        // The unarchiver's budget of members: one per byte of the file.
        Rewrite rewrite(*archiver.m_state, *reader, archiver, archive.size());
        auto written = rewrite.run(root);
        return written && std::equal(written->begin(), written->end(), archive.begin(), archive.end());
    } catch (...) {
        return false;
    }
}

bool KeyedArchiver::archiveRootObject(Object const* root, std::string const& path)
{
    return FileManager::writeAtomically(path, archivedDataWithRootObject(root));
}

void KeyedArchiver::encodeObject(Object const* object, std::string_view key)
{
    auto& state = *m_state;
    // An object's own objects are mostly of their own (a date, a list):
    // asking the table for them early hides part of the wait for both.
    state.objectUids.prefetch(reinterpret_cast<uintptr_t>(object));
    state.addValue(key, state.refFor(object, *this));
}

void KeyedArchiver::encodeArray(
    size_t count, MemberAt memberAt, void const* list, std::string_view key, Mutability mutability)
{
    auto& state = *m_state;
    auto member = [&](size_t index) { return memberAt(list, index); };
    state.addValue(key, state.refForList(count, member, mutability, *this));
}

void KeyedArchiver::encodeInt32(int32_t value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addInteger(value));
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addInteger(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addBoolean(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    m_state->addValue(key, m_state->out.addReal(value));
}

void KeyedArchiver::encodeBytes(std::span<uint8_t const> bytes, std::string_view key)
{
    m_state->addValue(key, m_state->out.addData(bytes));
}
