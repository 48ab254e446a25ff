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
#include <bit>

namespace {

constexpr int64_t archiveVersion = 100000;

}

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
    Ref rootUid = m_writer.addUid(uidFor(root));
    Ref topKey = m_writer.addString("root");
    Ref top = m_writer.addDictionary({ &topKey, 1 }, { &rootUid, 1 });
    Ref objects = m_writer.addArray(m_objects);
    Ref keys[] = { m_writer.addString("$version"), m_writer.addString("$archiver"),
        m_writer.addString("$top"), m_writer.addString("$objects") };
    Ref values[]
        = { m_writer.addInteger(archiveVersion), m_writer.addString("NSKeyedArchiver"), top, objects };
    return m_writer.finish(m_writer.addDictionary(keys, values));
}

KeyedArchiver::Uid KeyedArchiver::reserveUid()
{
    m_objects.push_back(0);
    return m_objects.size() - 1;
}

KeyedArchiver::Uid KeyedArchiver::uidForString(std::string_view text)
{
    auto [it, inserted] = m_stringUids.try_emplace(std::string(text), 0);
    if (inserted) {
        it->second = m_objects.size();
        m_objects.push_back(m_writer.addString(text));
    }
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
        auto [it, inserted] = m_integerUids.try_emplace(number.longLongValue(), 0);
        if (inserted) {
            it->second = m_objects.size();
            m_objects.push_back(m_writer.addInteger(number.longLongValue()));
        }
        return it->second;
    }
    case Number::Kind::Real: {
        auto [it, inserted] = m_realUids.try_emplace(std::bit_cast<uint64_t>(number.doubleValue()), 0);
        if (inserted) {
            it->second = m_objects.size();
            m_objects.push_back(m_writer.addReal(number.doubleValue()));
        }
        return it->second;
    }
    }
    return 0;
}

KeyedArchiver::Uid KeyedArchiver::uidForClass(ClassInfo const& info)
{
    auto [it, inserted] = m_classUids.try_emplace(&info, 0);
    if (!inserted)
        return it->second;
    std::vector<Ref> chain;
    for (auto const* each = &info; each; each = each->superclass)
        chain.push_back(m_writer.addString(each->name));
    Ref keys[] = { m_writer.addString("$classname"), m_writer.addString("$classes") };
    Ref values[] = { m_writer.addString(info.name), m_writer.addArray(chain) };
    it->second = m_objects.size();
    m_objects.push_back(m_writer.addDictionary(keys, values));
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
    addValue("$class", m_writer.addUid(uidForClass(info)));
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
    auto& frame = m_frames[m_depth - 1];
    frame.keys.push_back(m_writer.addString(key));
    frame.values.push_back(value);
}

KeyedArchiver::Uid KeyedArchiver::uidFor(Object const* object)
{
    if (!object)
        return 0;
    if (auto const* string = dynamic_cast<String const*>(object))
        return uidForString(string->text());
    if (auto const* number = dynamic_cast<Number const*>(object))
        return uidForNumber(*number);

    auto [it, inserted] = m_objectUids.try_emplace(object, 0);
    if (!inserted)
        return it->second;
    Uid uid = reserveUid();
    it->second = uid;

    if (auto const* data = dynamic_cast<Data const*>(object)) {
        m_objects[uid] = m_writer.addData(data->bytes());
        return uid;
    }
    beginObject();
    if (auto const* array = dynamic_cast<Array const*>(object))
        encodeArray(*array);
    else if (auto const* dictionary = dynamic_cast<Dictionary const*>(object))
        encodeDictionary(*dictionary);
    else if (auto const* calendarDate = dynamic_cast<CalendarDate const*>(object))
        encodeCalendarDate(*calendarDate);
    else if (auto const* date = dynamic_cast<Date const*>(object))
        encodeDate(*date);
    else if (auto const* zone = dynamic_cast<TimeZone const*>(object))
        encodeTimeZone(*zone);
    else
        object->encodeWithCoder(*this);
    m_objects[uid] = endObject(object->classInfo());
    return uid;
}

void KeyedArchiver::encodeArray(Array const& array)
{
    std::vector<Ref> members;
    members.reserve(array.count());
    for (auto const& member : array)
        members.push_back(m_writer.addUid(uidFor(member.get())));
    addValue("NS.objects", m_writer.addArray(members));
}

void KeyedArchiver::encodeDictionary(Dictionary const& dictionary)
{
    std::vector<Ref> keys;
    std::vector<Ref> values;
    keys.reserve(dictionary.count());
    values.reserve(dictionary.count());
    for (auto const& entry : dictionary) {
        keys.push_back(m_writer.addUid(uidForString(entry.key->text())));
        values.push_back(m_writer.addUid(uidFor(entry.value.get())));
    }
    addValue("NS.keys", m_writer.addArray(keys));
    addValue("NS.objects", m_writer.addArray(values));
}

void KeyedArchiver::encodeDate(Date const& date)
{
    addValue("NS.time", m_writer.addReal(date.timeIntervalSinceReferenceDate()));
}

void KeyedArchiver::encodeCalendarDate(CalendarDate const& date)
{
    addValue("NS.time", m_writer.addReal(date.timeIntervalSinceReferenceDate()));
    addValue("NS.timezone", m_writer.addUid(uidFor(date.timeZone().get())));
    addValue("NS.format", m_writer.addUid(uidForString(date.calendarFormat())));
}

void KeyedArchiver::encodeTimeZone(TimeZone const& zone)
{
    addValue("NS.name", m_writer.addUid(uidForString(zone.name())));
    if (!zone.data().empty()) {
        Uid uid = reserveUid();
        m_objects[uid] = m_writer.addData(zone.data());
        addValue("NS.data", m_writer.addUid(uid));
    }
}

void KeyedArchiver::encodeObject(Object const* object, std::string_view key)
{
    addValue(key, m_writer.addUid(uidFor(object)));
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
