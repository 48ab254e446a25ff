#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <platform/base/Error.h>
#include <span>
#include <string>
#include <string_view>

namespace Base {

// Reads a binary property list ("bplist00") in place: it checks the header,
// trailer and offset table once, then answers questions about single objects
// straight from the bytes, without building a tree. Every accessor checks
// what it reads and answers nothing for a wrong type, an offset or reference
// out of range, or a length that runs past the end, so hostile input cannot
// make it read out of bounds. The reader does not own the bytes; they must
// outlive it. Not thread-safe; cheap to copy.
//
// Sizes of references and offsets are read with one load for 1, 2, 4 and 8
// bytes (the sizes writers use), a loop for the others, and reference lists
// are read inline: a keyed archive is mostly references.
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
        [[gnu::always_inline]] Ref at(size_t i) const
        {
            if (i >= m_count)
                return Ref(-1);
            return readBigEndian(m_bytes + i * m_refSize, m_refSize);
        }
        // The position of the first reference to `ref`, or count() when
        // there is none; one loop for each size of reference.
        size_t indexOf(Ref ref) const
        {
            switch (m_refSize) {
            case 1:
                return indexOf<1>(ref);
            case 2:
                return indexOf<2>(ref);
            case 4:
                return indexOf<4>(ref);
            default:
                return indexOf<0>(ref);
            }
        }
        // The references as they are stored: two lists with equal bytes name
        // the same objects.
        std::span<uint8_t const> bytes() const { return { m_bytes, m_count * m_refSize }; }

    private:
        friend class BinaryPropertyListReader;
        // Size 0 stands for any size.
        template<size_t size> size_t indexOf(Ref ref) const
        {
            for (size_t i = 0; i < m_count; ++i) {
                if (readBigEndian(m_bytes + i * (size ? size : m_refSize), size ? size : m_refSize) == ref)
                    return i;
            }
            return m_count;
        }
        uint8_t const* m_bytes { nullptr };
        size_t m_count { 0 };
        uint8_t m_refSize { 1 };
    };

    struct DictionaryView {
        RefList keys;
        RefList values;
        size_t count() const { return keys.count(); }
    };

    // A reader of the bytes; the error says what is wrong with their header,
    // trailer or offset table, at which byte.
    static ErrorOr<BinaryPropertyListReader> create(std::span<uint8_t const> bytes);

    // A big-endian unsigned integer of `size` bytes (at most 8).
    [[gnu::always_inline]] static uint64_t readBigEndian(uint8_t const* bytes, size_t size)
    {
        switch (size) {
        case 1:
            return bytes[0];
        case 2: {
            uint16_t value;
            std::memcpy(&value, bytes, 2);
            return __builtin_bswap16(value);
        }
        case 4: {
            uint32_t value;
            std::memcpy(&value, bytes, 4);
            return __builtin_bswap32(value);
        }
        case 8: {
            uint64_t value;
            std::memcpy(&value, bytes, 8);
            return __builtin_bswap64(value);
        }
        default: {
            uint64_t value = 0;
            for (size_t i = 0; i < size; ++i)
                value = (value << 8) | bytes[i];
            return value;
        }
        }
    }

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
    std::optional<uint64_t> uidValue(Ref ref) const
    {
        auto object = objectAt(ref);
        if (!object || (object->marker & 0xF0) != 0x80)
            return std::nullopt;
        size_t size = (object->marker & 0x0F) + 1;
        if (size > 8 || object->available < size)
            return std::nullopt;
        return readBigEndian(object->payload, size);
    }
    // The members of an array or of a set.
    std::optional<RefList> arrayValue(Ref) const;
    std::optional<DictionaryView> dictionaryValue(Ref) const;
    // The value stored under a string key, found by comparing keys in place.
    std::optional<Ref> find(DictionaryView const&, std::string_view key) const;

private:
    static constexpr size_t headerSize = 8;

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

    std::optional<Object> objectAt(Ref ref) const
    {
        if (ref >= m_objectCount)
            return std::nullopt;
        uint64_t offset = readBigEndian(m_offsetTable + ref * m_offsetSize, m_offsetSize);
        size_t objectsEnd = size_t(m_offsetTable - m_bytes.data());
        if (offset < headerSize || offset >= objectsEnd)
            return std::nullopt;
        uint8_t const* marker = m_bytes.data() + offset;
        return Object { *marker, marker + 1, objectsEnd - size_t(offset) - 1 };
    }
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

// The accessors a keyed archive is read with, defined here so that readers
// in the library inline them.

// Decodes the element count of a data, string or collection object and checks
// that `count * unitSize` bytes follow it. Counts of 15 and more are written as
// an integer object right after the marker.
inline std::optional<BinaryPropertyListReader::Run> BinaryPropertyListReader::run(
    Object const& object, size_t unitSize) const
{
    uint8_t const* payload = object.payload;
    size_t available = object.available;
    uint64_t count = object.marker & 0x0F;
    if (count == 0x0F) {
        if (available < 1)
            return std::nullopt;
        uint8_t countMarker = payload[0];
        if ((countMarker & 0xF0) != 0x10 || (countMarker & 0x0F) > 3)
            return std::nullopt;
        size_t countSize = size_t(1) << (countMarker & 0x0F);
        if (available - 1 < countSize)
            return std::nullopt;
        count = readBigEndian(payload + 1, countSize);
        payload += 1 + countSize;
        available -= 1 + countSize;
    }
    if (count > available / unitSize)
        return std::nullopt;
    return Run { payload, size_t(count) };
}

inline std::optional<BinaryPropertyListReader::Run> BinaryPropertyListReader::run(
    Ref ref, uint8_t markerKind, size_t unitSize) const
{
    auto object = objectAt(ref);
    if (!object || (object->marker & 0xF0) != markerKind)
        return std::nullopt;
    return run(*object, unitSize);
}

inline std::optional<bool> BinaryPropertyListReader::booleanValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object || (object->marker != 0x08 && object->marker != 0x09))
        return std::nullopt;
    return object->marker == 0x09;
}

inline std::optional<int64_t> BinaryPropertyListReader::integerValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object || (object->marker & 0xF0) != 0x10)
        return std::nullopt;
    uint8_t low = object->marker & 0x0F;
    if (low > 4)
        return std::nullopt;
    size_t size = size_t(1) << low;
    if (object->available < size)
        return std::nullopt;
    if (size == 16) {
        if (readBigEndian(object->payload, 8) != 0)
            return std::nullopt;
        return int64_t(readBigEndian(object->payload + 8, 8));
    }
    // One-, two- and four-byte integers are unsigned; eight-byte ones are
    // two's complement, which the conversion from uint64_t gives us.
    return int64_t(readBigEndian(object->payload, size));
}

inline std::optional<double> BinaryPropertyListReader::realValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object)
        return std::nullopt;
    if (object->marker == 0x22 && object->available >= 4)
        return double(std::bit_cast<float>(uint32_t(readBigEndian(object->payload, 4))));
    if (object->marker == 0x23 && object->available >= 8)
        return std::bit_cast<double>(readBigEndian(object->payload, 8));
    return std::nullopt;
}

inline std::optional<BinaryPropertyListReader::RefList> BinaryPropertyListReader::arrayValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object || ((object->marker & 0xF0) != 0xA0 && (object->marker & 0xF0) != 0xC0))
        return std::nullopt;
    auto members = run(*object, m_refSize);
    if (!members)
        return std::nullopt;
    RefList list;
    list.m_bytes = members->bytes;
    list.m_count = members->count;
    list.m_refSize = m_refSize;
    return list;
}

inline std::optional<BinaryPropertyListReader::DictionaryView> BinaryPropertyListReader::dictionaryValue(
    Ref ref) const
{
    auto entries = run(ref, 0xD0, 2 * size_t(m_refSize));
    if (!entries)
        return std::nullopt;
    DictionaryView view;
    view.keys.m_bytes = entries->bytes;
    view.keys.m_count = entries->count;
    view.keys.m_refSize = m_refSize;
    view.values.m_bytes = entries->bytes + entries->count * m_refSize;
    view.values.m_count = entries->count;
    view.values.m_refSize = m_refSize;
    return view;
}

} // namespace Base
