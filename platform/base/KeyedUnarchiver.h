#pragma once

#include "BinaryPropertyListReader.h"
#include "Object.h"
#include "String.h"
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reads a keyed archive back into objects. Decoding is defensive: only
// registered classes (and the platform's own value classes) are made; an
// unknown class, a value of the wrong kind, a UID out of range, a reference
// back to an object still being decoded (a cycle) or nesting deeper than
// maxDepth gives nothing for that object, and a file that is not a keyed
// archive gives nothing at all. No exception escapes. An object referred to
// several times is decoded once and shared. Not thread-safe; one unarchiver
// per archive, alive only while it decodes.
class KeyedUnarchiver {
public:
    static constexpr size_t maxDepth = 200;

    static std::shared_ptr<Object> unarchiveObjectWithData(std::span<uint8_t const>);
    static std::shared_ptr<Object> unarchiveObjectWithFile(std::string const& path);

    template<typename T> static std::shared_ptr<T> unarchiveObjectOfClassWithFile(std::string const& path)
    {
        return std::dynamic_pointer_cast<T>(unarchiveObjectWithFile(path));
    }

    // For decoders: the keys of the object being decoded.
    bool containsValueForKey(std::string_view key) const;
    std::shared_ptr<Object> decodeObjectForKey(std::string_view key);
    template<typename T> std::shared_ptr<T> decodeObjectOfClassForKey(std::string_view key)
    {
        return std::dynamic_pointer_cast<T>(decodeObjectForKey(key));
    }
    // Missing keys read as 0 or false; integers that do not fit saturate.
    int32_t decodeInt32ForKey(std::string_view key) const;
    int64_t decodeInt64ForKey(std::string_view key) const;
    bool decodeBoolForKey(std::string_view key) const;
    double decodeDoubleForKey(std::string_view key) const;

private:
    using Reader = BinaryPropertyListReader;
    using Ref = Reader::Ref;

    explicit KeyedUnarchiver(Reader reader);
    std::shared_ptr<Object> decodeRoot();
    std::shared_ptr<Object> objectForUid(uint64_t uid);
    std::shared_ptr<Object> objectForValue(Ref);
    std::shared_ptr<Object> decodeObjectAt(Ref ref);
    enum class Kind : uint8_t {
        Unknown,
        Array,
        MutableArray,
        Dictionary,
        MutableDictionary,
        Date,
        CalendarDate,
        TimeZone,
        String,
        MutableString,
        Data,
        MutableData,
        Null,
        Registered,
    };
    struct ClassEntry {
        Kind kind { Kind::Unknown };
        ClassInfo const* info { nullptr };
    };
    ClassEntry classForUid(uint64_t uid);
    std::optional<Ref> valueForKey(std::string_view key) const;
    std::shared_ptr<String> stringForKey(std::string_view key);
    std::optional<int64_t> integerForKey(std::string_view key) const;

    std::shared_ptr<Object> decodeArray(bool isMutable);
    std::shared_ptr<Object> decodeDictionary(bool isMutable);
    std::shared_ptr<Object> decodeDate();
    std::shared_ptr<Object> decodeCalendarDate();
    std::shared_ptr<Object> decodeTimeZone();
    std::shared_ptr<Object> decodeWrappedString(bool isMutable);
    std::shared_ptr<Object> decodeWrappedData(bool isMutable);

    enum class State : uint8_t {
        NotDecoded,
        Decoding,
        Decoded,
    };

    Reader m_reader;
    Reader::RefList m_objects;
    std::vector<std::shared_ptr<Object>> m_decoded;
    std::vector<State> m_states;
    std::unordered_map<uint64_t, ClassEntry> m_classes;
    std::optional<Reader::DictionaryView> m_current;
    size_t m_depth { 0 };
};
