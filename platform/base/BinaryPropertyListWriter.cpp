#include "BinaryPropertyListWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr size_t headerSize = 8;
constexpr size_t trailerSize = 32;

uint8_t byteSizeFor(uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

void storeBigEndian(uint8_t* out, uint64_t value, size_t size)
{
    for (size_t i = size; i > 0; --i) {
        out[i - 1] = uint8_t(value);
        value >>= 8;
    }
}

uint64_t hashBytes(uint8_t const* bytes, size_t size)
{
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = size * multiplier;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    for (; i < size; ++i)
        tail = (tail << 8) | bytes[i];
    hash = (hash ^ tail) * multiplier;
    hash ^= hash >> 32;
    return hash;
}

// Decodes UTF-8, turning each ill-formed subsequence (stray continuation bytes,
// overlong forms, encoded surrogates, values past U+10FFFF, truncated
// sequences) into one U+FFFD.
template<typename Callback> void forEachUtf8CodePoint(std::string_view text, Callback callback)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            callback(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            callback(0xFFFD);
            ++i;
            continue;
        }
        uint32_t codePoint = lead & (0xFF >> (length + 1));
        size_t consumed = 1;
        for (; consumed < length && i + consumed < size; ++consumed) {
            uint8_t next = bytes[i + consumed];
            if (next < low || next > high)
                break;
            codePoint = (codePoint << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        callback(consumed == length ? codePoint : 0xFFFD);
        i += consumed;
    }
}

} // namespace

// Objects are kept in their final order as two runs: the bytes of every
// object (markers, counts and scalar payloads) and the member references of
// every collection. References are written out only in finish(), once their
// size is known; an object's offset then follows from where its two runs start.
struct BinaryPropertyListWriter::State {
    struct End {
        uint64_t bytes { 0 };
        uint64_t refs { 0 };
    };
    // A hash table slot holds the top bits of the scalar's hash above its
    // reference plus one (zero marks an empty slot); 40 bits of reference are
    // far more objects than fit in memory.
    static constexpr unsigned slotRefBits = 40;
    static constexpr uint64_t slotRefMask = (uint64_t(1) << slotRefBits) - 1;

    std::vector<uint8_t> bytes;
    std::vector<uint64_t> refs;
    std::vector<End> ends;
    std::vector<uint64_t> slots;
    size_t scalarCount { 0 };
    bool failed { false };

    uint64_t objectCount() const { return ends.size(); }
    End start(Ref ref) const { return ref == 0 ? End {} : ends[ref - 1]; }
    End pendingStart() const { return ends.empty() ? End {} : ends.back(); }

    void appendBigEndian(uint64_t value, size_t size)
    {
        size_t at = bytes.size();
        bytes.resize(at + size);
        storeBigEndian(bytes.data() + at, value, size);
    }

    void appendMarkerAndCount(uint8_t kind, uint64_t count)
    {
        if (count < 15) {
            bytes.push_back(uint8_t(kind | count));
            return;
        }
        bytes.push_back(uint8_t(kind | 0x0F));
        appendInteger(count);
    }

    void appendInteger(uint64_t value)
    {
        uint8_t size = byteSizeFor(value);
        bytes.push_back(uint8_t(0x10 | std::countr_zero(size)));
        appendBigEndian(value, size);
    }

    Ref commit()
    {
        ends.push_back({ bytes.size(), refs.size() });
        return ends.size() - 1;
    }

    // The pending object's bytes have just been appended; answers an equal
    // scalar stored earlier (dropping the new bytes) or commits the new one.
    // Equal encodings mean equal values of the same type, so 1, 1.0 and true
    // stay apart, and reals are compared bit for bit.
    Ref commitScalar()
    {
        size_t begin = pendingStart().bytes;
        uint8_t const* pending = bytes.data() + begin;
        size_t size = bytes.size() - begin;
        uint64_t hash = hashBytes(pending, size);
        uint64_t tag = hash & ~slotRefMask;
        if (slots.empty())
            slots.resize(1024);
        size_t mask = slots.size() - 1;
        for (size_t index = hash & mask; slots[index] != 0; index = (index + 1) & mask) {
            if ((slots[index] & ~slotRefMask) != tag)
                continue;
            Ref candidate = (slots[index] & slotRefMask) - 1;
            size_t candidateBegin = start(candidate).bytes;
            if (ends[candidate].bytes - candidateBegin == size
                && std::memcmp(bytes.data() + candidateBegin, pending, size) == 0) {
                bytes.resize(begin);
                return candidate;
            }
        }
        Ref ref = commit();
        insert(hash, tag | (ref + 1));
        if (++scalarCount * 2 > slots.size())
            grow();
        return ref;
    }

    void insert(uint64_t hash, uint64_t slot)
    {
        size_t mask = slots.size() - 1;
        size_t index = hash & mask;
        while (slots[index] != 0)
            index = (index + 1) & mask;
        slots[index] = slot;
    }

    // The slots keep only part of each hash, so growing hashes the scalars again.
    void grow()
    {
        std::vector<uint64_t> old(slots.size() * 2);
        old.swap(slots);
        for (uint64_t slot : old) {
            if (slot == 0)
                continue;
            Ref ref = (slot & slotRefMask) - 1;
            size_t begin = start(ref).bytes;
            insert(hashBytes(bytes.data() + begin, ends[ref].bytes - begin), slot);
        }
    }

    // Collections may only refer to objects added before them, which keeps
    // the file free of cycles.
    void appendRefs(std::span<Ref const> members)
    {
        uint64_t count = objectCount();
        for (Ref member : members) {
            if (member >= count)
                failed = true;
        }
        refs.insert(refs.end(), members.begin(), members.end());
    }
};

BinaryPropertyListWriter::BinaryPropertyListWriter()
    : m_state(std::make_unique<State>())
{ }

BinaryPropertyListWriter::~BinaryPropertyListWriter() = default;

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addBoolean(bool value)
{
    m_state->bytes.push_back(value ? 0x09 : 0x08);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addInteger(int64_t value)
{
    // Negative values take eight bytes, as smaller integers read as unsigned.
    if (value < 0) {
        m_state->bytes.push_back(0x13);
        m_state->appendBigEndian(uint64_t(value), 8);
    } else {
        m_state->appendInteger(uint64_t(value));
    }
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addReal(double value)
{
    m_state->bytes.push_back(0x23);
    m_state->appendBigEndian(std::bit_cast<uint64_t>(value), 8);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDate(double secondsSince2001)
{
    m_state->bytes.push_back(0x33);
    m_state->appendBigEndian(std::bit_cast<uint64_t>(secondsSince2001), 8);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addString(std::string_view text)
{
    auto& state = *m_state;
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) {
        state.appendMarkerAndCount(0x50, text.size());
        state.bytes.insert(state.bytes.end(), text.begin(), text.end());
        return state.commitScalar();
    }

    // The count comes before the text, so the UTF-16 length is measured first.
    uint64_t units = 0;
    forEachUtf8CodePoint(text, [&](uint32_t codePoint) { units += codePoint >= 0x10000 ? 2 : 1; });
    state.appendMarkerAndCount(0x60, units);
    size_t at = state.bytes.size();
    state.bytes.resize(at + 2 * units);
    uint8_t* out = state.bytes.data() + at;
    auto appendUnit = [&](uint32_t unit) {
        out[0] = uint8_t(unit >> 8);
        out[1] = uint8_t(unit);
        out += 2;
    };
    forEachUtf8CodePoint(text, [&](uint32_t codePoint) {
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            appendUnit(0xD800 | (codePoint >> 10));
            appendUnit(0xDC00 | (codePoint & 0x3FF));
        } else {
            appendUnit(codePoint);
        }
    });
    return state.commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addData(std::span<uint8_t const> data)
{
    m_state->appendMarkerAndCount(0x40, data.size());
    m_state->bytes.insert(m_state->bytes.end(), data.begin(), data.end());
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addUid(uint64_t value)
{
    uint8_t size = byteSizeFor(value);
    m_state->bytes.push_back(uint8_t(0x80 | (size - 1)));
    m_state->appendBigEndian(value, size);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addArray(std::span<Ref const> members)
{
    m_state->appendMarkerAndCount(0xA0, members.size());
    m_state->appendRefs(members);
    return m_state->commit();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDictionary(
    std::span<Ref const> keys, std::span<Ref const> values)
{
    auto& state = *m_state;
    if (keys.size() != values.size()) {
        state.failed = true;
        size_t count = std::min(keys.size(), values.size());
        keys = keys.first(count);
        values = values.first(count);
    }
    state.appendMarkerAndCount(0xD0, keys.size());
    state.appendRefs(keys);
    state.appendRefs(values);
    return state.commit();
}

std::vector<uint8_t> BinaryPropertyListWriter::finish(Ref top)
{
    State state = std::move(*m_state);
    *m_state = State {};
    uint64_t objectCount = state.objectCount();
    if (state.failed || top >= objectCount)
        return {};

    uint8_t refSize = byteSizeFor(objectCount - 1);
    auto offsetOf = [&](State::End start) { return headerSize + start.bytes + start.refs * refSize; };
    uint8_t offsetSize = byteSizeFor(offsetOf(state.start(objectCount - 1)));
    size_t offsetTableOffset = headerSize + state.bytes.size() + state.refs.size() * refSize;

    std::vector<uint8_t> file(offsetTableOffset + objectCount * offsetSize + trailerSize);
    std::memcpy(file.data(), "bplist00", headerSize);
    uint8_t* out = file.data() + headerSize;
    uint8_t* offsetEntry = file.data() + offsetTableOffset;
    State::End start;
    for (State::End const& end : state.ends) {
        storeBigEndian(offsetEntry, offsetOf(start), offsetSize);
        offsetEntry += offsetSize;
        size_t byteCount = end.bytes - start.bytes;
        std::memcpy(out, state.bytes.data() + start.bytes, byteCount);
        out += byteCount;
        for (uint64_t i = start.refs; i < end.refs; ++i) {
            storeBigEndian(out, state.refs[i], refSize);
            out += refSize;
        }
        start = end;
    }

    uint8_t* trailer = file.data() + file.size() - trailerSize;
    trailer[6] = offsetSize;
    trailer[7] = refSize;
    storeBigEndian(trailer + 8, objectCount, 8);
    storeBigEndian(trailer + 16, top, 8);
    storeBigEndian(trailer + 24, offsetTableOffset, 8);
    return file;
}
