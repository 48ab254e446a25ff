#include "KeyedArchiver.h"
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
#include <bit>
#include <cstring>

namespace {

constexpr int64_t archiveVersion = 100000;

// The top bits of a multiplicative hash, for tables of a power-of-two size.
size_t slotIndex(uint64_t key, size_t count)
{
    return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(count)));
}

} // namespace

KeyedArchiver::KeyedArchiver()
{
    // UID 0 is always the "$null" string.
    m_objects.push_back(m_writer.addString("$null"));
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
    Ref objects = m_writer.addArray(m_objects);
    Ref keys[] = { m_writer.addString("$version"), m_writer.addString("$archiver"),
        m_writer.addString("$top"), m_writer.addString("$objects") };
    Ref values[]
        = { m_writer.addInteger(archiveVersion), m_writer.addString("NSKeyedArchiver"), top, objects };
    return m_writer.finish(m_writer.addDictionary(keys, values));
}

void KeyedArchiver::UidTable::insert(uint64_t key, Uid uid)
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
    m_objects.push_back(0);
    return m_objects.size() - 1;
}

KeyedArchiver::Ref KeyedArchiver::addUid(Uid uid)
{
    if (uid >= m_uidRefs.size())
        m_uidRefs.resize(std::max<size_t>(uid + 1, 2 * m_uidRefs.size()), noRef);
    return m_uidRefs[uid] = m_writer.addUid(uid);
}

KeyedArchiver::Ref KeyedArchiver::refForKey(std::string_view key)
{
    // Key names are mostly literals, so they are found by where they live,
    // in an open-addressed table.
    auto address = key.data();
    size_t mask = m_keySlots.size() - 1;
    size_t index = slotIndex(reinterpret_cast<uintptr_t>(address) ^ key.size(), m_keySlots.size());
    for (; m_keySlots[index].address; index = (index + 1) & mask) {
        auto& slot = m_keySlots[index];
        if (slot.address == address && slot.size == key.size()) {
            if (!sameText(slot.text, key)) {
                slot.text.assign(key);
                slot.ref = m_writer.addString(key);
            }
            return slot.ref;
        }
    }
    Ref ref = m_writer.addString(key);
    if (m_keyCount >= maxKeySlots)
        return ref;
    m_keySlots[index] = { address, key.size(), std::string(key), ref };
    if (++m_keyCount * 2 > m_keySlots.size()) {
        std::vector<KeySlot> old(m_keySlots.size() * 2);
        old.swap(m_keySlots);
        mask = m_keySlots.size() - 1;
        for (auto& slot : old) {
            if (!slot.address)
                continue;
            size_t at = slotIndex(reinterpret_cast<uintptr_t>(slot.address) ^ slot.size, m_keySlots.size());
            while (m_keySlots[at].address)
                at = (at + 1) & mask;
            m_keySlots[at] = std::move(slot);
        }
    }
    return ref;
}

KeyedArchiver::StringUids::iterator KeyedArchiver::stringEntry(std::string_view text)
{
    auto it = m_stringUids.find(text);
    if (it == m_stringUids.end()) {
        it = m_stringUids.emplace(std::string(text), m_objects.size()).first;
        m_objects.push_back(m_writer.addString(text));
    }
    return it;
}

KeyedArchiver::Uid KeyedArchiver::addStringUid(std::string const& text, StringSlot& slot)
{
    auto it = stringEntry(text);
    slot = { &text, &it->first, it->second };
    return it->second;
}

KeyedArchiver::Uid KeyedArchiver::uidForNumber(Number const& number)
{
    switch (number.kind()) {
    case Number::Kind::Boolean: {
        auto& uid = m_booleanUids[number.boolValue() ? 1 : 0];
        if (uid == 0) {
            uid = m_objects.size();
            m_objects.push_back(m_writer.addBoolean(number.boolValue()));
        }
        return uid;
    }
    case Number::Kind::Integer: {
        auto value = number.longLongValue();
        if (auto uid = m_integerUids.find(uint64_t(value)))
            return *uid;
        Uid uid = m_objects.size();
        m_objects.push_back(m_writer.addInteger(value));
        m_integerUids.insert(uint64_t(value), uid);
        return uid;
    }
    case Number::Kind::Real: {
        auto bits = std::bit_cast<uint64_t>(number.doubleValue());
        if (auto uid = m_realUids.find(bits))
            return *uid;
        Uid uid = m_objects.size();
        m_objects.push_back(m_writer.addReal(number.doubleValue()));
        m_realUids.insert(bits, uid);
        return uid;
    }
    }
    return 0;
}

KeyedArchiver::ClassSlot& KeyedArchiver::classSlotFor(ClassInfo const& info)
{
    auto& slot = m_classSlots[slotIndex(reinterpret_cast<uintptr_t>(&info), classSlotCount)];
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
    auto [it, inserted] = m_classUids.try_emplace(&info, 0);
    if (inserted) {
        std::vector<Ref> chain;
        for (auto const* each = &info; each; each = each->superclass)
            chain.push_back(m_writer.addString(each->name));
        Ref keys[] = { m_writer.addString("$classname"), m_writer.addString("$classes") };
        Ref values[] = { m_writer.addString(info.name), m_writer.addArray(chain) };
        it->second = m_objects.size();
        m_objects.push_back(m_writer.addDictionary(keys, values));
    }
    // Only a slot that knows its class's kind keeps the UID.
    if (slot.info == &info)
        slot.uid = it->second;
    return it->second;
}

void KeyedArchiver::beginObject()
{
    if (m_depth == m_frames.size())
        m_frames.emplace_back();
    auto& frame = m_frames[m_depth++];
    frame.keys.clear();
    frame.values.clear();
}

KeyedArchiver::Ref KeyedArchiver::endObject(ClassInfo const& info)
{
    addValue(Name::Class, refForUid(uidForClass(info)));
    auto& frame = m_frames[m_depth - 1];
    Ref ref = m_writer.addDictionary(frame.keys, frame.values);
    --m_depth;
    return ref;
}

void KeyedArchiver::addValue(std::string_view key, Ref value)
{
    // Outside any object (a caller encoding with no root) there is nowhere to
    // put a value; ignore it rather than write a malformed archive.
    if (m_depth == 0)
        return;
    addValueForKeyRef(refForKey(key), value);
}

void KeyedArchiver::addValue(Name name, Ref value)
{
    auto& keyRef = m_nameRefs[size_t(name)];
    if (keyRef == noRef)
        keyRef = m_writer.addString(names[size_t(name)]);
    addValueForKeyRef(keyRef, value);
}

void KeyedArchiver::addValueForKeyRef(Ref key, Ref value)
{
    auto& frame = m_frames[m_depth - 1];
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
    if (&info == m_numberInfo)
        return uidForNumber(static_cast<Number const&>(*object));
    if (&info == m_stringInfo || &info == m_mutableStringInfo)
        return uidForString(static_cast<String const&>(*object).text());
    auto& slot = classSlotFor(info);
    auto kind = kindOf(*object, slot);
    if (kind == Kind::String)
        return uidForString(static_cast<String const&>(*object).text());
    if (kind == Kind::Number)
        return uidForNumber(static_cast<Number const&>(*object));

    auto key = reinterpret_cast<uintptr_t>(object);
    if (auto uid = m_objectUids.find(key))
        return *uid;
    Uid uid = reserveUid();
    m_objectUids.insert(key, uid);

    if (kind == Kind::Data) {
        m_objects[uid] = m_writer.addData(static_cast<Data const&>(*object).bytes());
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
    m_objects[uid] = endObject(info);
    return uid;
}

void KeyedArchiver::encodeArray(Array const& array)
{
    // Members may open frames of their own, which can move this one.
    size_t level = m_depth - 1;
    m_frames[level].members.clear();
    auto const& members = array.objects();
    for (size_t i = 0; i < members.size(); ++i) {
        // Members live all over the heap; asking for the ones after next
        // early hides much of the wait for them.
        if (i + 2 < members.size()) {
            __builtin_prefetch(members[i + 2].get());
            m_objectUids.prefetch(reinterpret_cast<uintptr_t>(members[i + 2].get()));
        }
        Ref ref = refForUid(uidFor(members[i].get()));
        m_frames[level].members.push_back(ref);
    }
    addValue(Name::Objects, m_writer.addArray(m_frames[level].members));
}

void KeyedArchiver::encodeDictionary(Dictionary const& dictionary)
{
    size_t level = m_depth - 1;
    m_frames[level].memberKeys.clear();
    m_frames[level].members.clear();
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
        m_frames[level].memberKeys.push_back(key);
        m_frames[level].members.push_back(value);
    }
    addValue(Name::Keys, m_writer.addArray(m_frames[level].memberKeys));
    addValue(Name::Objects, m_writer.addArray(m_frames[level].members));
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
        m_objects[uid] = m_writer.addData(zone.data());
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
