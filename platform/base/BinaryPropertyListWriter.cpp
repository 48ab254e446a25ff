#include "BinaryPropertyListWriter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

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
    case 8: {
        auto swapped = __builtin_bswap64(value);
        std::memcpy(out, &swapped, 8);
        return;
    }
    default:
        for (size_t i = size; i > 0; --i) {
            out[i - 1] = uint8_t(value);
            value >>= 8;
        }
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

// Objects are kept in their final order in one stream of bytes as they will
// be written, except that collections hold their member references as four
// native-endian bytes. finish() knows the sizes of references and offsets
// and writes the file once, at its final size. The stream grows with
// realloc(), which moves large blocks without copying them, and is neither
// zeroed nor read before it is written, so an archive costs little more
// memory than twice its size.
struct BinaryPropertyListWriter::State {
    // A hash table slot holds the top 32 bits of the scalar's hash above its
    // reference plus one (zero marks an empty slot). Slots are indexed by the
    // top bits of the hash, so the table grows without reading the scalars.
    static constexpr uint64_t slotRefMask = 0xFFFFFFFF;
    static constexpr uint64_t maxObjects = uint64_t(1) << 32;

    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };

    // The stream's bytes in use are the first `used` of `capacity`.
    std::unique_ptr<uint8_t, Free> stream;
    size_t capacity { 0 };
    size_t used { 0 };
    uint64_t refCount { 0 };
    std::vector<uint32_t> starts;
    // UIDs below twice the object count (keyed archives number their
    // objects) are found by value here, their reference plus one; others go
    // through the scalar table like every other scalar.
    std::vector<uint32_t> uidRefs;
    bool hasSparseUids { false };
    std::vector<uint64_t> slots;
    unsigned slotBits { 0 };
    size_t scalarCount { 0 };
    bool failed { false };

    uint64_t objectCount() const { return starts.size(); }
    size_t pendingStart() const { return committedEnd; }
    size_t endOf(Ref ref) const { return ref + 1 < starts.size() ? starts[ref + 1] : committedEnd; }

    // Room for `size` more bytes at the end of the stream.
    uint8_t* grab(size_t size)
    {
        if (capacity - used < size) {
            size_t grown = std::max({ size_t(4096), capacity + capacity / 2, used + size });
            auto* bytes = static_cast<uint8_t*>(std::realloc(stream.get(), grown));
            if (!bytes)
                throw std::bad_alloc();
            (void)stream.release();
            stream.reset(bytes);
            capacity = grown;
        }
        uint8_t* at = stream.get() + used;
        used += size;
        return at;
    }

    void append(uint8_t byte) { *grab(1) = byte; }

    void append(void const* bytes, size_t size)
    {
        if (size)
            std::memcpy(grab(size), bytes, size);
    }

    void appendBigEndian(uint64_t value, size_t size) { storeBigEndian(grab(size), value, size); }

    void appendMarkerAndCount(uint8_t kind, uint64_t count)
    {
        if (count < 15) {
            append(uint8_t(kind | count));
            return;
        }
        append(uint8_t(kind | 0x0F));
        appendInteger(count);
    }

    void appendInteger(uint64_t value)
    {
        uint8_t size = byteSizeFor(value);
        append(uint8_t(0x10 | std::countr_zero(size)));
        appendBigEndian(value, size);
    }

    Ref commit()
    {
        // Offsets and references are kept in 32 bits: a larger file would not
        // fit in memory twice anyway.
        if (headerSize + committedEnd > 0xFFFFFFFF || objectCount() >= maxObjects)
            failed = true;
        starts.push_back(uint32_t(committedEnd));
        committedEnd = used;
        return starts.size() - 1;
    }

    // The pending object's bytes have just been appended; answers an equal
    // scalar stored earlier (dropping the new bytes) or commits the new one.
    // Equal encodings mean equal values of the same type, so 1, 1.0 and true
    // stay apart, and reals are compared bit for bit.
    Ref commitScalar()
    {
        size_t begin = pendingStart();
        uint8_t const* pending = stream.get() + begin;
        size_t size = used - begin;
        uint64_t tag = hashBytes(pending, size) & ~slotRefMask;
        if (slots.empty()) {
            slotBits = 10;
            slots.resize(size_t(1) << slotBits);
        }
        size_t mask = slots.size() - 1;
        for (size_t index = indexFor(tag); slots[index] != 0; index = (index + 1) & mask) {
            if ((slots[index] & ~slotRefMask) != tag)
                continue;
            Ref candidate = (slots[index] & slotRefMask) - 1;
            size_t candidateBegin = starts[candidate];
            if (endOf(candidate) - candidateBegin == size
                && std::memcmp(stream.get() + candidateBegin, pending, size) == 0) {
                used = begin;
                return candidate;
            }
        }
        Ref ref = commit();
        insert(tag | ((ref + 1) & slotRefMask));
        if (++scalarCount * 2 > slots.size())
            grow();
        return ref;
    }

    size_t indexFor(uint64_t tag) const { return size_t(tag >> (64 - slotBits)); }

    void insert(uint64_t slot)
    {
        size_t mask = slots.size() - 1;
        size_t index = indexFor(slot & ~slotRefMask);
        while (slots[index] != 0)
            index = (index + 1) & mask;
        slots[index] = slot;
    }

    void grow()
    {
        std::vector<uint64_t> old(slots.size() * 2);
        old.swap(slots);
        ++slotBits;
        for (uint64_t slot : old) {
            if (slot != 0)
                insert(slot);
        }
    }

    // Collections may only refer to objects added before them, which keeps
    // the file free of cycles.
    void appendRefs(std::span<Ref const> members)
    {
        uint64_t count = objectCount();
        refCount += members.size();
        uint8_t* out = grab(4 * members.size());
        for (Ref member : members) {
            if (member >= count)
                failed = true;
            auto value = uint32_t(member);
            std::memcpy(out, &value, 4);
            out += 4;
        }
    }

    // The end of the last committed object (the start of the pending one).
    size_t committedEnd { 0 };
};

BinaryPropertyListWriter::BinaryPropertyListWriter()
    : m_state(std::make_unique<State>())
{ }

BinaryPropertyListWriter::~BinaryPropertyListWriter() = default;

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addBoolean(bool value)
{
    m_state->append(value ? 0x09 : 0x08);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addInteger(int64_t value)
{
    // Negative values take eight bytes, as smaller integers read as unsigned.
    if (value < 0) {
        m_state->append(0x13);
        m_state->appendBigEndian(uint64_t(value), 8);
    } else {
        m_state->appendInteger(uint64_t(value));
    }
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addReal(double value)
{
    m_state->append(0x23);
    m_state->appendBigEndian(std::bit_cast<uint64_t>(value), 8);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addDate(double secondsSince2001)
{
    m_state->append(0x33);
    m_state->appendBigEndian(std::bit_cast<uint64_t>(secondsSince2001), 8);
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addString(std::string_view text)
{
    auto& state = *m_state;
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) {
        state.appendMarkerAndCount(0x50, text.size());
        state.append(text.data(), text.size());
        return state.commitScalar();
    }

    // The count comes before the text, so the UTF-16 length is measured first.
    uint64_t units = 0;
    forEachUtf8CodePoint(text, [&](uint32_t codePoint) { units += codePoint >= 0x10000 ? 2 : 1; });
    state.appendMarkerAndCount(0x60, units);
    uint8_t* out = state.grab(2 * units);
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
    m_state->append(data.data(), data.size());
    return m_state->commitScalar();
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::addUid(uint64_t value)
{
    auto& state = *m_state;
    uint8_t size = byteSizeFor(value);
    // A value dense once stays dense, as the object count only grows.
    bool dense = value < 2 * state.objectCount() + 1024;
    if (dense && value < state.uidRefs.size() && state.uidRefs[value] != 0)
        return state.uidRefs[value] - 1;
    state.append(uint8_t(0x80 | (size - 1)));
    state.appendBigEndian(value, size);
    if (!dense) {
        state.hasSparseUids = true;
        return state.commitScalar();
    }
    // Only a value first met while it was sparse can be in the scalar table.
    Ref ref = state.hasSparseUids ? state.commitScalar() : state.commit();
    if (value >= state.uidRefs.size())
        state.uidRefs.resize(std::max<size_t>(value + 1, 2 * state.uidRefs.size()));
    state.uidRefs[value] = uint32_t(ref + 1);
    return ref;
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

    uint8_t const* stream = state.stream.get();
    // The bytes of an object before its references: a collection's marker
    // and count, or the whole of any other object.
    auto headSize = [&](size_t begin, size_t end) -> size_t {
        uint8_t kind = stream[begin] & 0xF0;
        if (kind != 0xA0 && kind != 0xC0 && kind != 0xD0)
            return end - begin;
        if ((stream[begin] & 0x0F) != 0x0F)
            return 1;
        return 2 + (size_t(1) << (stream[begin + 1] & 0x0F));
    };

    uint8_t refSize = byteSizeFor(objectCount - 1);
    size_t squeezed = 4 - refSize;
    size_t offsetTableOffset = headerSize + state.used - state.refCount * squeezed;
    // The last object starts furthest into the file, after every reference
    // but its own.
    size_t last = objectCount - 1;
    size_t lastBegin = state.starts[last];
    size_t lastEnd = state.endOf(last);
    uint64_t lastRefs = (lastEnd - lastBegin - headSize(lastBegin, lastEnd)) / 4;
    uint8_t offsetSize = byteSizeFor(headerSize + lastBegin - (state.refCount - lastRefs) * squeezed);

    std::vector<uint8_t> file(offsetTableOffset + objectCount * offsetSize + trailerSize);
    std::memcpy(file.data(), "bplist00", headerSize);
    uint8_t* out = file.data() + headerSize;
    uint8_t* offsetEntry = file.data() + offsetTableOffset;
    auto writeObjects = [&]<size_t size, size_t offsetBytes>() {
        for (size_t i = 0; i < objectCount; ++i) {
            size_t begin = state.starts[i];
            size_t end = state.endOf(i);
            storeBigEndian(offsetEntry, uint64_t(out - file.data()), offsetBytes);
            offsetEntry += offsetBytes;
            // Most objects are a few bytes: copied in words, not by a call.
            size_t head = headSize(begin, end);
            uint8_t const* in = stream + begin;
            uint8_t const* headEnd = in + head;
            for (; headEnd - in >= 8; in += 8, out += 8)
                std::memcpy(out, in, 8);
            while (in < headEnd)
                *out++ = *in++;
            for (; in < stream + end; in += 4) {
                uint32_t ref;
                std::memcpy(&ref, in, 4);
                storeBigEndian(out, ref, size);
                out += size;
            }
        }
    };
    // References and offsets take 1, 2 or 4 bytes (a file of 4 GiB or more
    // is refused); the loop is made for each pair.
    auto withOffsetSize = [&]<size_t size>() {
        switch (offsetSize) {
        case 1:
            writeObjects.template operator()<size, 1>();
            break;
        case 2:
            writeObjects.template operator()<size, 2>();
            break;
        default:
            writeObjects.template operator()<size, 4>();
            break;
        }
    };
    switch (refSize) {
    case 1:
        withOffsetSize.operator()<1>();
        break;
    case 2:
        withOffsetSize.operator()<2>();
        break;
    default:
        withOffsetSize.operator()<4>();
        break;
    }

    uint8_t* trailer = file.data() + file.size() - trailerSize;
    trailer[6] = offsetSize;
    trailer[7] = refSize;
    storeBigEndian(trailer + 8, objectCount, 8);
    storeBigEndian(trailer + 16, top, 8);
    storeBigEndian(trailer + 24, offsetTableOffset, 8);
    return file;
}
