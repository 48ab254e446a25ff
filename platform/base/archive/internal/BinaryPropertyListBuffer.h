#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Base {

// The objects of a binary property list ("bplist00") while they are added:
// in their final order in one growing block of bytes, each as it will be
// written, except that collections hold their member references in four
// bytes until the reference size is known (as the file has them when it
// holds more than 65,535 objects). Scalars that are
// equal are stored once: booleans, integers, reals, dates and UIDs are found
// by value in tables of their own, strings and data by their encoded bytes.
// takeFile() lays the file out once, at its final size, with the smallest
// reference and offset sizes that fit, and empties the buffer.
//
// BinaryPropertyListWriter is its public face. The keyed archiver writes
// through it directly, so that its steps are inlined, and keeps numbers' UIDs
// in the entries of the number tables. An emptied buffer keeps its memory for
// the next file. Not thread-safe. Hidden from the library's users, so that
// calls within the library are direct.
class [[gnu::visibility("hidden")]] BinaryPropertyListBuffer
{
public:
    using Ref = uint32_t;

    // A value found by its 64-bit key (an integer, the bits of a real or
    // date, a UID): its reference plus one (zero while it has none) and a word
    // for the caller.
    struct Entry {
        uint64_t key { 0 };
        uint32_t refPlusOne { 0 };
        uint32_t tag { 0 };
    };

    BinaryPropertyListBuffer() = default;
    ~BinaryPropertyListBuffer()
    {
        std::free(m_bytes);
    }
    BinaryPropertyListBuffer(BinaryPropertyListBuffer const&) = delete;
    BinaryPropertyListBuffer& operator=(BinaryPropertyListBuffer const&) = delete;

    uint64_t objectCount() const
    {
        return m_starts.size();
    }

    Ref addBoolean(bool value)
    {
        auto& ref = m_booleans[value ? 1 : 0];
        if (ref == 0) {
            append(value ? 0x09 : 0x08);
            ref = commit() + 1;
        }
        return ref - 1;
    }

    // The integer's entry, its object added when it is new.
    Entry& integerEntry(int64_t value)
    {
        auto& entry = m_integers.entry(uint64_t(value));
        if (entry.refPlusOne == 0) {
            // Negative values take eight bytes, as smaller integers read as
            // unsigned.
            if (value < 0) {
                append(0x13);
                appendBigEndian(uint64_t(value), 8);
            } else {
                appendInteger(uint64_t(value));
            }
            m_integers.fill(entry, uint64_t(value), commit());
        }
        return entry;
    }
    Ref addInteger(int64_t value)
    {
        return integerEntry(value).refPlusOne - 1;
    }

    // The real's entry, found by its bits, its object added when it is new.
    Entry& realEntry(double value)
    {
        return bitsEntry(m_reals, 0x23, std::bit_cast<uint64_t>(value));
    }
    Ref addReal(double value)
    {
        return realEntry(value).refPlusOne - 1;
    }
    void prefetchReal(double value) const
    {
        m_reals.prefetch(std::bit_cast<uint64_t>(value));
    }
    Ref addDate(double secondsSince2001)
    {
        return bitsEntry(m_dates, 0x33, std::bit_cast<uint64_t>(secondsSince2001)).refPlusOne - 1;
    }

    // UTF-8 text; written as ASCII when it is, else as UTF-16 (big-endian),
    // each ill-formed subsequence as one U+FFFD.
    Ref addString(std::string_view text)
    {
        if (!isAscii(text))
            return addUtf16String(text);
        appendMarkerAndCount(0x50, text.size());
        append(text.data(), text.size());
        return commitBytes();
    }
    Ref addData(std::span<uint8_t const> data)
    {
        appendMarkerAndCount(0x40, data.size());
        append(data.data(), data.size());
        return commitBytes();
    }

    Ref addUid(uint64_t value)
    {
        auto& entry = m_uids.entry(value);
        if (entry.refPlusOne == 0)
            m_uids.fill(entry, value, addNewUid(value));
        return entry.refPlusOne - 1;
    }
    // For a caller that keeps its UIDs' references itself and so adds each
    // UID once: no table is asked.
    Ref addNewUid(uint64_t value)
    {
        uint8_t size = byteSizeFor(value);
        uint8_t* out = grab(1 + size);
        out[0] = uint8_t(0x80 | (size - 1));
        storeBigEndian(out + 1, value, size);
        return commit();
    }

    // Collections may only refer to objects added before them, which keeps
    // the file free of cycles.
    // References are given as Ref or as the public writer's 64-bit ones.
    template<typename R> Ref addArray(std::span<R const> members)
    {
        appendMarkerAndCount(0xA0, members.size());
        appendRefs(members);
        return commit();
    }
    // Another array or dictionary of the same bytes as `collection`, which
    // holds `refCount` references: a list of references met again.
    Ref addCopy(Ref collection, size_t refCount)
    {
        size_t begin = m_starts[collection];
        size_t size = endOf(collection) - begin;
        uint8_t* at = grab(size);
        std::memcpy(at, m_bytes + begin, size);
        m_refCount += refCount;
        return commit();
    }
    template<typename R> Ref addDictionary(std::span<R const> keys, std::span<R const> values)
    {
        if (keys.size() != values.size()) {
            m_failed = true;
            size_t count = std::min(keys.size(), values.size());
            keys = keys.first(count);
            values = values.first(count);
        }
        appendMarkerAndCount(0xD0, keys.size());
        appendRefs(keys);
        appendRefs(values);
        return commit();
    }
    // Refused for anything the public writer would not take (a reference to
    // nothing added yet, a dictionary whose counts differ, a file of 4 GiB).
    void fail()
    {
        m_failed = true;
    }

    // The whole file with `top` as its root object, and the buffer empty
    // again; an empty vector when `top` is not an object or something added
    // was refused.
    std::vector<uint8_t> takeFile(uint64_t top);
    // Forgets every object, keeping the memory (but for tables far larger
    // than the last file needed).
    void clear();
    size_t heldBytes() const
    {
        return m_capacity + m_starts.capacity() * sizeof(uint32_t) + m_integers.heldBytes()
            + m_reals.heldBytes() + m_dates.heldBytes() + m_uids.heldBytes()
            + m_byteSlots.capacity() * sizeof(uint64_t);
    }

    static uint8_t byteSizeFor(uint64_t value)
    {
        if (value <= 0xFF)
            return 1;
        if (value <= 0xFFFF)
            return 2;
        if (value <= 0xFFFFFFFF)
            return 4;
        return 8;
    }

private:
    // An open-addressed map from 64-bit keys to entries, at most half full.
    class Table {
    public:
        Table() = default;
        ~Table() { std::free(m_slots); }
        Table(Table const&) = delete;
        Table& operator=(Table const&) = delete;

        // The key's entry, or the empty one where it belongs, which fill()
        // then fills. There is always room for one more.
        Entry& entry(uint64_t key)
        {
            if ((m_count + 1) * 2 > m_mask + 1)
                grow();
            for (size_t index = indexFor(key);; index = (index + 1) & m_mask) {
                Entry& slot = m_slots[index];
                if (slot.refPlusOne == 0 || slot.key == key)
                    return slot;
            }
        }
        void fill(Entry& entry, uint64_t key, Ref ref)
        {
            entry.key = key;
            entry.refPlusOne = ref + 1;
            ++m_count;
        }
        void prefetch(uint64_t key) const
        {
            if (m_slots)
                __builtin_prefetch(&m_slots[indexFor(key)]);
        }
        void clear();
        size_t heldBytes() const { return m_slots ? (m_mask + 1) * sizeof(Entry) : 0; }

    private:
        size_t indexFor(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
        void grow();

        Entry* m_slots { nullptr };
        // One less than the slot count; with no slots, the check in entry()
        // makes the first ones.
        size_t m_mask { size_t(-1) };
        unsigned m_shift { 64 };
        size_t m_count { 0 };
    };

    static constexpr size_t headerSize = 8;
    static constexpr uint64_t maxObjects = uint64_t(1) << 32;

    static bool isAscii(std::string_view text)
    {
        auto const* bytes = text.data();
        size_t size = text.size();
        uint64_t high = 0;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            high |= word;
        }
        for (; i < size; ++i)
            high |= uint8_t(bytes[i]);
        return (high & 0x8080808080808080ull) == 0;
    }

    static void storeBigEndian(uint8_t * out, uint64_t value, size_t size)
    {
        switch (size) {
        case 1:
            out[0] = uint8_t(value);
            return;
        case 2: {
            auto swapped = __builtin_bswap16(uint16_t(value));
            std::memcpy(out, &swapped, 2);
            return;
        }
        case 4: {
            auto swapped = __builtin_bswap32(uint32_t(value));
            std::memcpy(out, &swapped, 4);
            return;
        }
        default: {
            auto swapped = __builtin_bswap64(value);
            std::memcpy(out, &swapped, 8);
            return;
        }
        }
    }

    // Room for `size` more bytes at the end of the stream.
    uint8_t* grab(size_t size)
    {
        if (m_capacity - m_used < size) [[unlikely]]
            reserve(size);
        uint8_t* at = m_bytes + m_used;
        m_used += size;
        return at;
    }
    void reserve(size_t size);
    void append(uint8_t byte)
    {
        *grab(1) = byte;
    }
    void append(void const* bytes, size_t size)
    {
        if (size)
            std::memcpy(grab(size), bytes, size);
    }
    void appendBigEndian(uint64_t value, size_t size)
    {
        storeBigEndian(grab(size), value, size);
    }
    void appendInteger(uint64_t value)
    {
        uint8_t size = byteSizeFor(value);
        uint8_t* out = grab(1 + size);
        out[0] = uint8_t(0x10 | std::countr_zero(size));
        storeBigEndian(out + 1, value, size);
    }
    void appendMarkerAndCount(uint8_t kind, uint64_t count)
    {
        if (count < 15) {
            append(uint8_t(kind | count));
            return;
        }
        append(uint8_t(kind | 0x0F));
        appendInteger(count);
    }
    template<typename R> void appendRefs(std::span<R const> members)
    {
        uint64_t count = objectCount();
        m_refCount += members.size();
        uint8_t* out = grab(4 * members.size());
        // The highest reference is checked once, so that the loop has no
        // branch and is vectorised.
        static_assert(std::is_unsigned_v<R>);
        R highest = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            R member = members[i];
            highest = std::max(highest, member);
            auto ref = __builtin_bswap32(uint32_t(member));
            std::memcpy(out + 4 * i, &ref, 4);
        }
        if (!members.empty() && highest >= count)
            m_failed = true;
    }

    // The object whose bytes were just appended is the next one.
    Ref commit()
    {
        // Offsets and references are kept in 32 bits: a larger file would not
        // fit in memory twice anyway.
        if (headerSize + m_committedEnd > 0xFFFFFFFF || objectCount() >= maxObjects) [[unlikely]]
            m_failed = true;
        m_starts.push_back(uint32_t(m_committedEnd));
        m_committedEnd = m_used;
        return Ref(m_starts.size() - 1);
    }

    Entry& bitsEntry(Table & table, uint8_t marker, uint64_t bits)
    {
        auto& entry = table.entry(bits);
        if (entry.refPlusOne == 0) {
            uint8_t* out = grab(9);
            out[0] = marker;
            storeBigEndian(out + 1, bits, 8);
            table.fill(entry, bits, commit());
        }
        return entry;
    }

    Ref addUtf16String(std::string_view);
    // The pending string or data has just been appended; answers an equal
    // one stored earlier (dropping the new bytes) or commits the new one.
    Ref commitBytes();
    void growByteSlots();
    size_t endOf(Ref ref) const
    {
        return ref + 1 < m_starts.size() ? m_starts[ref + 1] : m_committedEnd;
    }

    // The stream's bytes in use are the first m_used of m_capacity; the
    // pending object starts at m_committedEnd.
    uint8_t* m_bytes { nullptr };
    size_t m_capacity { 0 };
    size_t m_used { 0 };
    size_t m_committedEnd { 0 };
    std::vector<uint32_t> m_starts;
    uint64_t m_refCount { 0 };
    bool m_failed { false };

    Ref m_booleans[2] { 0, 0 }; // references plus one
    Table m_integers;
    Table m_reals;
    Table m_dates;
    Table m_uids;
    // Strings and data: a slot holds the top 32 bits of the encoding's hash
    // above its reference plus one (zero marks an empty slot), and is
    // indexed by the top bits of the hash, so the table grows without
    // reading the objects again.
    std::vector<uint64_t> m_byteSlots;
    unsigned m_byteSlotBits { 0 };
    size_t m_byteCount { 0 };
};

} // namespace Base
