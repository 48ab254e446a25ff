#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reads a binary property list ("bplist00") in place: it checks the header,
// trailer and offset table once, then answers questions about single objects
// straight from the bytes, without building a tree. Every accessor checks
// what it reads and answers nothing for a wrong type, an offset or reference
// out of range, or a length that runs past the end, so hostile input cannot
// make it read out of bounds. The reader does not own the bytes; they must
// outlive it. Not thread-safe; cheap to copy.
class BinaryPropertyListReader {
public:
    using Ref = uint64_t;

    enum class Type : uint8_t {
        Invalid,
        Null,
        Boolean,
        Integer,
        Real,
        Date,
        Data,
        String,
        Uid,
        Array,
        Set,
        Dictionary,
    };

    // A run of object references inside the file (an array's or a
    // dictionary's keys or values).
    class RefList {
    public:
        size_t count() const { return m_count; }
        // An index past the end answers a reference no object has.
        Ref at(size_t i) const;

    private:
        friend class BinaryPropertyListReader;
        uint8_t const* m_bytes { nullptr };
        size_t m_count { 0 };
        uint8_t m_refSize { 1 };
    };

    struct DictionaryView {
        RefList keys;
        RefList values;
        size_t count() const { return keys.count(); }
    };

    static std::optional<BinaryPropertyListReader> create(std::span<uint8_t const> bytes);

    Ref topObject() const { return m_top; }
    size_t objectCount() const { return m_objectCount; }

    Type typeOf(Ref) const;
    std::optional<bool> booleanValue(Ref) const;
    // Integers of 1, 2, 4 and 8 bytes; 16-byte integers answer their low 64 bits
    // when the high ones are zero (how unsigned 64-bit values are written).
    std::optional<int64_t> integerValue(Ref) const;
    std::optional<double> realValue(Ref) const;
    // Seconds since 2001-01-01 00:00:00 GMT.
    std::optional<double> dateValue(Ref) const;
    std::optional<std::span<uint8_t const>> dataValue(Ref) const;
    // ASCII strings as they are; UTF-16 strings converted to UTF-8, with
    // unpaired surrogates replaced by U+FFFD.
    std::optional<std::string> stringValue(Ref) const;
    // True when the object is a string equal to text, without allocating.
    bool stringEquals(Ref, std::string_view text) const;
    std::optional<uint64_t> uidValue(Ref) const;
    // The members of an array or of a set.
    std::optional<RefList> arrayValue(Ref) const;
    std::optional<DictionaryView> dictionaryValue(Ref) const;
    // The value stored under a string key, found by comparing keys in place.
    std::optional<Ref> find(DictionaryView const&, std::string_view key) const;

private:
    struct Object {
        uint8_t marker { 0 };
        uint8_t const* payload { nullptr };
        // Bytes from the payload to the start of the offset table.
        size_t available { 0 };
    };
    struct Run {
        uint8_t const* bytes { nullptr };
        size_t count { 0 };
    };

    std::optional<Object> objectAt(Ref) const;
    std::optional<Run> run(Object const&, size_t unitSize) const;
    std::optional<Run> run(Ref, uint8_t markerKind, size_t unitSize) const;

    // Implementation state: the bytes, the trailer's sizes and the offset table.
    std::span<uint8_t const> m_bytes;
    uint8_t const* m_offsetTable { nullptr };
    size_t m_objectCount { 0 };
    Ref m_top { 0 };
    uint8_t m_offsetSize { 1 };
    uint8_t m_refSize { 1 };
};
