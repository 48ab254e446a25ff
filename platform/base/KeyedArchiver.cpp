#include "KeyedArchiver.h"
#include "ArchiveSlots.h"
#include "Array.h"
#include "CalendarDate.h"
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
#include <cstring>
#include <optional>
#include <unordered_map>

namespace {

constexpr int64_t archiveVersion = 100000;

using Ref = BinaryPropertyListWriter::Ref;
using Uid = uint64_t;

// An open-addressed map from 64-bit keys (addresses, integers, the bits of
// reals) to UIDs.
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
using StringUids = std::unordered_map<std::string, Uid, StringHash, std::equal_to<>>;

// The keys and values of the objects being written, innermost last, and the
// scratch lists of their members.
struct Frame {
    std::vector<Ref> keys;
    std::vector<Ref> values;
    std::vector<Ref> memberKeys;
    std::vector<Ref> members;
};

constexpr size_t classSlotCount = 64;
constexpr size_t stringSlotCount = 256;
constexpr unsigned stringSlotShift = 64 - 8;
static_assert(stringSlotCount == size_t(1) << (64 - stringSlotShift));
// Names at more addresses than this are looked up by the writer alone.
constexpr size_t maxKeySlots = 1024;
constexpr Ref noRef = Ref(-1);

} // namespace

// How the archiver writes an object.
enum class KeyedArchiver::Kind : uint8_t {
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
struct KeyedArchiver::ClassSlot {
    ClassInfo const* info { nullptr };
    Kind kind { Kind::Coded };
    Uid uid { 0 }; // 0 until the class description is written
};

// A text met before at an address, and the text its UID was found under (a
// key of stringUids, so it lives as long as the archiver).
struct KeyedArchiver::StringSlot {
    std::string const* address { nullptr };
    std::string const* text { nullptr };
    Uid uid { 0 };
};

struct KeyedArchiver::Caches {
    ClassInfo const* const numberInfo { &Number::staticClassInfo() };
    ClassInfo const* const stringInfo { &String::staticClassInfo() };
    ClassInfo const* const mutableStringInfo { &String::mutableClassInfo() };
    std::vector<Ref> objects;
    std::vector<Ref> uidRefs;
    std::vector<Frame> frames;
    size_t depth { 0 };
    UidTable objectUids;
    StringUids stringUids;
    UidTable integerUids;
    UidTable realUids;
    Uid booleanUids[2] { 0, 0 };
    std::unordered_map<ClassInfo const*, Uid> classUids;
    std::array<ClassSlot, classSlotCount> classSlots {};
    std::array<StringSlot, stringSlotCount> stringSlots {};
    std::array<Ref, std::size(archiveKeyNames)> nameRefs = [] {
        std::array<Ref, std::size(archiveKeyNames)> refs;
        refs.fill(noRef);
        return refs;
    }();
    std::vector<KeySlot> keySlots = std::vector<KeySlot>(32);
    size_t keyCount { 0 };
};

namespace {

StringUids::iterator stringEntry(
    StringUids& uids, std::vector<Ref>& objects, BinaryPropertyListWriter& writer, std::string_view text)
{
    auto it = uids.find(text);
    if (it == uids.end()) {
        it = uids.emplace(std::string(text), objects.size()).first;
        objects.push_back(writer.addString(text));
    }
    return it;
}

} // namespace

// Texts are mostly those of shared String objects and shared formats, met
// again and again at the same address. The address alone is not enough: a
// text freed while archiving may leave its place to another.
inline KeyedArchiver::Uid KeyedArchiver::uidForString(std::string const& text)
{
    auto& slot
        = m_caches
              ->stringSlots[(reinterpret_cast<uintptr_t>(&text) * 0x9E3779B97F4A7C15ull) >> stringSlotShift];
    if (slot.address == &text && sameShortText(*slot.text, text))
        return slot.uid;
    return addStringUid(text, slot);
}

inline KeyedArchiver::Ref KeyedArchiver::refForUid(Uid uid)
{
    auto const& refs = m_caches->uidRefs;
    if (uid < refs.size() && refs[uid] != noRef)
        return refs[uid];
    return addUid(uid);
}

KeyedArchiver::~KeyedArchiver() = default;

KeyedArchiver::KeyedArchiver()
    : m_caches(std::make_unique<Caches>())
{
    // UID 0 is always the "$null" string.
    m_caches->objects.push_back(m_writer.addString("$null"));
}

std::vector<uint8_t> KeyedArchiver::archivedDataWithRootObject(Object const* root)
{
    KeyedArchiver archiver;
    return archiver.finish(root);
}

bool KeyedArchiver::archiveRootObject(Object const* root, std::string const& path)
{
    return FileManager::writeAtomically(path, archivedDataWithRootObject(root));
}

std::vector<uint8_t> KeyedArchiver::finish(Object const* root)
{
    Ref rootUid = refForUid(uidFor(root));
    Ref topKey = m_writer.addString("root");
    Ref top = m_writer.addDictionary({ &topKey, 1 }, { &rootUid, 1 });
    Ref objects = m_writer.addArray(m_caches->objects);
    Ref keys[] = { m_writer.addString("$version"), m_writer.addString("$archiver"),
        m_writer.addString("$top"), m_writer.addString("$objects") };
    Ref values[]
        = { m_writer.addInteger(archiveVersion), m_writer.addString("NSKeyedArchiver"), top, objects };
    return m_writer.finish(m_writer.addDictionary(keys, values));
}

void UidTable::insert(uint64_t key, Uid uid)
{
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        --m_shift;
        m_count = 0;
        for (auto const& slot : old) {
            if (slot.uidPlusOne != 0)
                insert(slot.key, slot.uidPlusOne - 1);
        }
    }
    size_t mask = m_slots.size() - 1;
    size_t index = indexFor(key);
    while (m_slots[index].uidPlusOne != 0)
        index = (index + 1) & mask;
    m_slots[index] = { key, uid + 1 };
    ++m_count;
}

KeyedArchiver::Uid KeyedArchiver::reserveUid()
{
    m_caches->objects.push_back(0);
    return m_caches->objects.size() - 1;
}

KeyedArchiver::Ref KeyedArchiver::addUid(Uid uid)
{
    if (uid >= m_caches->uidRefs.size())
        m_caches->uidRefs.resize(std::max<size_t>(uid + 1, 2 * m_caches->uidRefs.size()), noRef);
    return m_caches->uidRefs[uid] = m_writer.addUid(uid);
}

KeyedArchiver::Ref KeyedArchiver::refForKey(std::string_view key)
{
    // Key names are mostly literals, so they are found by where they live,
    // in an open-addressed table.
    auto address = key.data();
    size_t mask = m_caches->keySlots.size() - 1;
    size_t index = slotIndex(reinterpret_cast<uintptr_t>(address) ^ key.size(), m_caches->keySlots.size());
    for (; m_caches->keySlots[index].address; index = (index + 1) & mask) {
        auto& slot = m_caches->keySlots[index];
        if (slot.address == address && slot.size == key.size()) {
            if (!sameShortText(slot.text, key)) {
                slot.text.assign(key);
                slot.ref = m_writer.addString(key);
            }
            return slot.ref;
        }
    }
    Ref ref = m_writer.addString(key);
    if (m_caches->keyCount >= maxKeySlots)
        return ref;
    m_caches->keySlots[index] = { address, key.size(), std::string(key), ref };
    if (++m_caches->keyCount * 2 > m_caches->keySlots.size()) {
        std::vector<KeySlot> old(m_caches->keySlots.size() * 2);
        old.swap(m_caches->keySlots);
        mask = m_caches->keySlots.size() - 1;
        for (auto& slot : old) {
            if (!slot.address)
                continue;
            size_t at
                = slotIndex(reinterpret_cast<uintptr_t>(slot.address) ^ slot.size, m_caches->keySlots.size());
            while (m_caches->keySlots[at].address)
                at = (at + 1) & mask;
            m_caches->keySlots[at] = std::move(slot);
        }
    }
    return ref;
}

KeyedArchiver::Uid KeyedArchiver::addStringUid(std::string const& text, StringSlot& slot)
{
    auto it = stringEntry(m_caches->stringUids, m_caches->objects, m_writer, text);
    slot = { &text, &it->first, it->second };
    return it->second;
}

KeyedArchiver::Uid KeyedArchiver::uidForNumber(Number const& number)
{
    switch (number.kind()) {
    case Number::Kind::Boolean: {
        auto& uid = m_caches->booleanUids[number.boolValue() ? 1 : 0];
        if (uid == 0) {
            uid = m_caches->objects.size();
            m_caches->objects.push_back(m_writer.addBoolean(number.boolValue()));
        }
        return uid;
    }
    case Number::Kind::Integer: {
        auto value = number.longLongValue();
        if (auto uid = m_caches->integerUids.find(uint64_t(value)))
            return *uid;
        Uid uid = m_caches->objects.size();
        m_caches->objects.push_back(m_writer.addInteger(value));
        m_caches->integerUids.insert(uint64_t(value), uid);
        return uid;
    }
    case Number::Kind::Real: {
        auto bits = std::bit_cast<uint64_t>(number.doubleValue());
        if (auto uid = m_caches->realUids.find(bits))
            return *uid;
        Uid uid = m_caches->objects.size();
        m_caches->objects.push_back(m_writer.addReal(number.doubleValue()));
        m_caches->realUids.insert(bits, uid);
        return uid;
    }
    }
    return 0;
}

KeyedArchiver::ClassSlot& KeyedArchiver::classSlotFor(ClassInfo const& info)
{
    auto& slot = m_caches->classSlots[slotIndex(reinterpret_cast<uintptr_t>(&info), classSlotCount)];
    if (slot.info != &info)
        slot = { nullptr, Kind::Coded, 0 };
    return slot;
}

KeyedArchiver::Kind KeyedArchiver::kindOf(Object const& object, ClassSlot& slot)
{
    if (slot.info)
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
    return kind;
}

KeyedArchiver::Uid KeyedArchiver::uidForClass(ClassInfo const& info)
{
    auto& slot = classSlotFor(info);
    if (slot.info && slot.uid != 0)
        return slot.uid;
    auto [it, inserted] = m_caches->classUids.try_emplace(&info, 0);
    if (inserted) {
        std::vector<Ref> chain;
        for (auto const* each = &info; each; each = each->superclass)
            chain.push_back(m_writer.addString(each->name));
        Ref keys[] = { m_writer.addString("$classname"), m_writer.addString("$classes") };
        Ref values[] = { m_writer.addString(info.name), m_writer.addArray(chain) };
        it->second = m_caches->objects.size();
        m_caches->objects.push_back(m_writer.addDictionary(keys, values));
    }
    // Only a slot that knows its class's kind keeps the UID.
    if (slot.info == &info)
        slot.uid = it->second;
    return it->second;
}

void KeyedArchiver::beginObject()
{
    if (m_caches->depth == m_caches->frames.size())
        m_caches->frames.emplace_back();
    auto& frame = m_caches->frames[m_caches->depth++];
    frame.keys.clear();
    frame.values.clear();
}

KeyedArchiver::Ref KeyedArchiver::endObject(ClassInfo const& info)
{
    addValue(Name::Class, refForUid(uidForClass(info)));
    auto& frame = m_caches->frames[m_caches->depth - 1];
    Ref ref = m_writer.addDictionary(frame.keys, frame.values);
    --m_caches->depth;
    return ref;
}

void KeyedArchiver::addValue(std::string_view key, Ref value)
{
    // Outside any object (a caller encoding with no root) there is nowhere to
    // put a value; ignore it rather than write a malformed archive.
    if (m_caches->depth == 0)
        return;
    addValueForKeyRef(refForKey(key), value);
}

void KeyedArchiver::addValue(Name name, Ref value)
{
    auto& keyRef = m_caches->nameRefs[size_t(name)];
    if (keyRef == noRef)
        keyRef = m_writer.addString(nameOf(name));
    addValueForKeyRef(keyRef, value);
}

void KeyedArchiver::addValueForKeyRef(Ref key, Ref value)
{
    auto& frame = m_caches->frames[m_caches->depth - 1];
    frame.keys.push_back(key);
    frame.values.push_back(value);
}

KeyedArchiver::Uid KeyedArchiver::uidFor(Object const* object)
{
    if (!object)
        return 0;
    auto const& info = object->classInfo();
    // Numbers and strings are most of an archive's values, and their classes
    // are final: their ClassInfos name them without a table.
    if (&info == m_caches->numberInfo)
        return uidForNumber(static_cast<Number const&>(*object));
    if (&info == m_caches->stringInfo || &info == m_caches->mutableStringInfo)
        return uidForString(static_cast<String const&>(*object).text());
    auto& slot = classSlotFor(info);
    auto kind = kindOf(*object, slot);
    if (kind == Kind::String)
        return uidForString(static_cast<String const&>(*object).text());
    if (kind == Kind::Number)
        return uidForNumber(static_cast<Number const&>(*object));

    auto key = reinterpret_cast<uintptr_t>(object);
    if (auto uid = m_caches->objectUids.find(key))
        return *uid;
    Uid uid = reserveUid();
    m_caches->objectUids.insert(key, uid);

    if (kind == Kind::Data) {
        m_caches->objects[uid] = m_writer.addData(static_cast<Data const&>(*object).bytes());
        return uid;
    }
    beginObject();
    switch (kind) {
    case Kind::Array:
        encodeArray(static_cast<Array const&>(*object));
        break;
    case Kind::Dictionary:
        encodeDictionary(static_cast<Dictionary const&>(*object));
        break;
    case Kind::CalendarDate:
        encodeCalendarDate(static_cast<CalendarDate const&>(*object));
        break;
    case Kind::Date:
        encodeDate(static_cast<Date const&>(*object));
        break;
    case Kind::TimeZone:
        encodeTimeZone(static_cast<TimeZone const&>(*object));
        break;
    default:
        object->encodeWithCoder(*this);
        break;
    }
    m_caches->objects[uid] = endObject(info);
    return uid;
}

void KeyedArchiver::encodeArray(Array const& array)
{
    // Members may open frames of their own, which can move this one.
    size_t level = m_caches->depth - 1;
    m_caches->frames[level].members.clear();
    auto const& members = array.objects();
    for (size_t i = 0; i < members.size(); ++i) {
        // Members live all over the heap; asking for the ones after next
        // early hides much of the wait for them.
        if (i + 2 < members.size()) {
            __builtin_prefetch(members[i + 2].get());
            m_caches->objectUids.prefetch(reinterpret_cast<uintptr_t>(members[i + 2].get()));
        }
        Ref ref = refForUid(uidFor(members[i].get()));
        m_caches->frames[level].members.push_back(ref);
    }
    addValue(Name::Objects, m_writer.addArray(m_caches->frames[level].members));
}

void KeyedArchiver::encodeDictionary(Dictionary const& dictionary)
{
    size_t level = m_caches->depth - 1;
    m_caches->frames[level].memberKeys.clear();
    m_caches->frames[level].members.clear();
    auto ahead = dictionary.begin();
    for (size_t i = 0; i < 2 && ahead != dictionary.end(); ++i)
        ++ahead;
    for (auto const& entry : dictionary) {
        if (ahead != dictionary.end()) {
            __builtin_prefetch((*ahead).value.get());
            ++ahead;
        }
        Ref key = refForUid(uidForString(entry.key->text()));
        Ref value = refForUid(uidFor(entry.value.get()));
        m_caches->frames[level].memberKeys.push_back(key);
        m_caches->frames[level].members.push_back(value);
    }
    addValue(Name::Keys, m_writer.addArray(m_caches->frames[level].memberKeys));
    addValue(Name::Objects, m_writer.addArray(m_caches->frames[level].members));
}

void KeyedArchiver::encodeDate(Date const& date)
{
    addValue(Name::Time, m_writer.addReal(date.timeIntervalSinceReferenceDate()));
}

void KeyedArchiver::encodeCalendarDate(CalendarDate const& date)
{
    addValue(Name::Time, m_writer.addReal(date.timeIntervalSinceReferenceDate()));
    addValue(Name::TimeZone, refForUid(uidFor(date.timeZone().get())));
    addValue(Name::Format, refForUid(uidForString(date.calendarFormat())));
}

void KeyedArchiver::encodeTimeZone(TimeZone const& zone)
{
    addValue(Name::ZoneName, refForUid(uidForString(zone.name())));
    if (!zone.data().empty()) {
        Uid uid = reserveUid();
        m_caches->objects[uid] = m_writer.addData(zone.data());
        addValue(Name::Data, refForUid(uid));
    }
}

void KeyedArchiver::encodeObject(Object const* object, std::string_view key)
{
    addValue(key, refForUid(uidFor(object)));
}

void KeyedArchiver::encodeInt32(int32_t value, std::string_view key)
{
    addValue(key, m_writer.addInteger(value));
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key)
{
    addValue(key, m_writer.addInteger(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key)
{
    addValue(key, m_writer.addBoolean(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key)
{
    addValue(key, m_writer.addReal(value));
}

void KeyedArchiver::encodeBytes(std::span<uint8_t const> bytes, std::string_view key)
{
    addValue(key, m_writer.addData(bytes));
}
