/*
 * Builds a binary property list in one growing byte block and turns it into a finished file. Bytes
 * past m_committedEnd are pending until a commit makes them an object with its own Ref. References
 * are held as four bytes each while objects are added, since the width the file needs depends on
 * the final object count. commitBytes() answers an existing Ref when the same encoding is already
 * stored. takeFile() chooses the widths, narrows the references, adds the offset table and
 * trailer, and leaves the buffer cleared for another file.
 */
#include <platform/base/archive/internal/BinaryPropertyListBuffer.h>

#include <new>

#ifdef __SSE2__
#    include <emmintrin.h>

namespace Base {

#endif

namespace {

constexpr size_t trailerSize = 32;

// The low `size` bytes (1 or 2) of each big-endian four-byte reference in
// [in, end), written at `out`; answers the end of what was written.
template<size_t size> uint8_t* squeezeRefs(uint8_t const* in, uint8_t const* end, uint8_t* out)
{
#ifdef __SSE2__
    // Four references at a time: read as little-endian words, a
    // reference's low bytes are its word's high bits.
    for (; end - in >= 16; in += 16, out += 4 * size) {
        auto words = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in));
        if constexpr (size == 2) {
            // The arithmetic shift keeps each half within the signed 16-bit range, so the signed
            // pack does not saturate: 0x8001 is widened to 0xFFFF8001 and packs back to 0x8001,
            // where a logical shift would have it clamped to 0x7FFF.
            auto halves = _mm_packs_epi32(_mm_srai_epi32(words, 16), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
        } else {
            // The shift leaves values from 0 to 255, which both packs narrow unchanged, so the low
            // 32 bits end up holding the four bytes in order.
            auto bytes = _mm_srli_epi32(words, 24);
            bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
            uint32_t four = uint32_t(_mm_cvtsi128_si32(bytes));
            std::memcpy(out, &four, 4);
        }
    }
#endif
    // Also takes the up to three references that the wide loop leaves. With size 2, the bytes 00
    // 00 01 2C become 01 2C; the bytes dropped must be zero, so the size has to cover the highest
    // reference.
    for (; in < end; in += 4, out += size)
        std::memcpy(out, in + 4 - size, size);
    return out;
}

uint64_t hashBytes(uint8_t const* bytes, size_t size)
{
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    // Seeding with the size keeps apart inputs whose tails read as the same number: the bytes 01
    // and 00 01 both give a tail of 1.
    uint64_t hash = size * multiplier;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        // The word is read in the machine's own byte order, so a hash is good for lookups in
        // memory but must not end up in a file.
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
        // The allowed range is narrowed for the first continuation byte alone. That is enough to
        // reject overlong forms after E0 and F0, surrogates after ED and values past U+10FFFF
        // after F4.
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
        // Keeps the payload bits of the lead byte: five for length 2, four for length 3, three for
        // length 4.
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
        // The byte that broke a sequence is not consumed but read again as a lead: E2 82 41 gives
        // one U+FFFD and then the letter A. At least the lead is consumed, so the loop moves on.
        i += consumed;
    }
}

// Tables larger than this that the last file filled to less than an eighth
// are given back rather than cleared.
constexpr size_t keptSlots = 4096;

} // namespace

// Makes room for at least `size` bytes past m_used. Growing by half keeps the cost of many small
// appends low: with a capacity of 4096, 4000 bytes used and 200 wanted, the new capacity is 6144.
// The block may move, so pointers into it must be taken again afterwards.
void BinaryPropertyListBuffer::reserve(size_t size)
{
    size_t grown = std::max({ size_t(4096), m_capacity + m_capacity / 2, m_used + size });
    // realloc() moves large blocks without copying them.
    auto* bytes = static_cast<uint8_t*>(std::realloc(m_bytes, grown));
    // A failed realloc() leaves the old block allocated, so m_bytes and m_capacity are changed
    // only after this check.
    if (!bytes)
        throw std::bad_alloc();
    m_bytes = bytes;
    m_capacity = grown;
}

// Doubles the table, or gives it its first 64 slots. The slot count stays a power of two, as the
// mask and shift require: 64 slots give a mask of 63 and a shift of 58. If memory runs out, the
// old table is put back untouched before the throw.
void BinaryPropertyListBuffer::Table::grow()
{
    Entry* old = m_slots;
    size_t oldCount = m_slots ? m_mask + 1 : 0;
    size_t count = oldCount ? 2 * oldCount : 64;
    m_slots = static_cast<Entry*>(std::calloc(count, sizeof(Entry)));
    if (!m_slots) {
        m_slots = old;
        throw std::bad_alloc();
    }
    m_mask = count - 1;
    m_shift = 64 - std::countr_zero(count);
    for (size_t i = 0; i < oldCount; ++i) {
        // A refPlusOne of zero marks a free slot, which is why calloc() and a default Entry both
        // produce an empty table.
        if (old[i].refPlusOne == 0)
            continue;
        size_t index = indexFor(old[i].key);
        while (m_slots[index].refPlusOne != 0)
            index = (index + 1) & m_mask;
        m_slots[index] = old[i];
    }
    std::free(old);
}

void BinaryPropertyListBuffer::Table::clear()
{
    // Leaving here also covers a table that has no slots yet, so m_slots is not null below.
    if (m_count == 0)
        return;
    size_t count = m_mask + 1;
    if (count > keptSlots && m_count * 8 < count) {
        std::free(m_slots);
        m_slots = nullptr;
        // With this mask, m_mask + 1 wraps to zero, which matches a table without storage; grow()
        // starts again from the null m_slots.
        m_mask = size_t(-1);
        m_shift = 64;
        m_count = 0;
        return;
    }
    std::fill_n(m_slots, count, Entry {});
    m_count = 0;
}

// Stores UTF-8 text as big-endian UTF-16. Both passes use the same decoder, so the units written
// match the count exactly, ill-formed input included: each U+FFFD counts as one unit. Nothing may
// be appended between grab() and the last unit, as that could move the block under `out`.
BinaryPropertyListBuffer::Ref BinaryPropertyListBuffer::addUtf16String(std::string_view text)
{
    // The count comes before the text, so the UTF-16 length is measured first.
    uint64_t units = 0;
    forEachUtf8CodePoint(text, [&](uint32_t codePoint) { units += codePoint >= 0x10000 ? 2 : 1; });
    appendMarkerAndCount(0x60, units);
    uint8_t* out = grab(2 * units);
    auto appendUnit = [&](uint32_t unit) {
        out[0] = uint8_t(unit >> 8);
        out[1] = uint8_t(unit);
        out += 2;
    };
    forEachUtf8CodePoint(text, [&](uint32_t codePoint) {
        if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600 here, whose upper ten bits are 0x3D and lower ten 0x200,
            // giving the pair D83D DE00.
            codePoint -= 0x10000;
            appendUnit(0xD800 | (codePoint >> 10));
            appendUnit(0xDC00 | (codePoint & 0x3FF));
        } else {
            appendUnit(codePoint);
        }
    });
    return commitBytes();
}

// Makes the pending bytes an object unless an equal one exists. A slot holds the upper 32 bits of
// the hash and, below them, the Ref plus one, so zero can mean free. The tag only narrows the
// search; length and bytes decide. The comparison includes the marker, so objects of different
// kinds with the same payload stay apart.
BinaryPropertyListBuffer::Ref BinaryPropertyListBuffer::commitBytes()
{
    constexpr uint64_t refMask = 0xFFFFFFFF;
    size_t begin = m_committedEnd;
    uint8_t const* pending = m_bytes + begin;
    size_t size = m_used - begin;
    uint64_t tag = hashBytes(pending, size) & ~refMask;
    // Keeps the table at most half full, so that probing always meets a free slot: 1024 slots take
    // 512 objects, and the next one doubles them.
    if ((m_byteCount + 1) * 2 > m_byteSlots.size())
        growByteSlots();
    size_t mask = m_byteSlots.size() - 1;
    size_t index = size_t(tag >> (64 - m_byteSlotBits));
    for (; m_byteSlots[index] != 0; index = (index + 1) & mask) {
        if ((m_byteSlots[index] & ~refMask) != tag)
            continue;
        Ref candidate = Ref((m_byteSlots[index] & refMask) - 1);
        size_t candidateBegin = m_starts[candidate];
        if (endOf(candidate) - candidateBegin == size
            && std::memcmp(m_bytes + candidateBegin, pending, size) == 0) {
            // Drops the pending copy, leaving the buffer as it was before this object was begun.
            m_used = begin;
            return candidate;
        }
    }
    Ref ref = commit();
    m_byteSlots[index] = tag | (uint64_t(ref) + 1);
    ++m_byteCount;
    return ref;
}

// Rehashes from the slots alone, without reading the objects again: the index comes from the top
// bits of the hash, which the tag keeps. This works as long as m_byteSlotBits does not exceed the
// tag's 32 bits.
void BinaryPropertyListBuffer::growByteSlots()
{
    std::vector<uint64_t> old(m_byteSlots.empty() ? 1024 : m_byteSlots.size() * 2);
    old.swap(m_byteSlots);
    m_byteSlotBits = std::countr_zero(m_byteSlots.size());
    size_t mask = m_byteSlots.size() - 1;
    for (uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t index = size_t(slot >> (64 - m_byteSlotBits));
        while (m_byteSlots[index] != 0)
            index = (index + 1) & mask;
        m_byteSlots[index] = slot;
    }
}

// Forgets all objects but keeps the byte block and its capacity for the next file. Refs handed out
// before this call no longer name anything.
void BinaryPropertyListBuffer::clear()
{
    m_used = 0;
    m_committedEnd = 0;
    m_starts.clear();
    m_refCount = 0;
    m_failed = false;
    m_booleans[0] = m_booleans[1] = 0;
    m_integers.clear();
    m_reals.clear();
    m_dates.clear();
    m_uids.clear();
    // A slot is filled only together with a raised m_byteCount, so at zero there is nothing to
    // wipe.
    if (m_byteCount != 0) {
        if (m_byteSlots.size() > keptSlots && m_byteCount * 8 < m_byteSlots.size())
            m_byteSlots = {};
        else
            std::fill(m_byteSlots.begin(), m_byteSlots.end(), 0);
        m_byteCount = 0;
    }
}

// Answers the finished file with `top` as its root object, or an empty vector if building failed
// or `top` names no object. An empty buffer is refused by the same test, which keeps objectCount -
// 1 below from wrapping.
std::vector<uint8_t> BinaryPropertyListBuffer::takeFile(uint64_t top)
{
    // Clearing in a destructor covers the early return and a throwing allocation as well as
    // success.
    struct Clear {
        BinaryPropertyListBuffer& buffer;
        ~Clear() { buffer.clear(); }
    } clearAfterwards { *this };

    uint64_t objectCount = this->objectCount();
    if (m_failed || top >= objectCount)
        return {};

    uint8_t const* stream = m_bytes;
    // The bytes of an object before its references: a collection's marker
    // and count, or the whole of any other object.
    auto headSize = [&](size_t begin, size_t end) -> size_t {
        uint8_t kind = stream[begin] & 0xF0;
        if (kind != 0xA0 && kind != 0xC0 && kind != 0xD0)
            return end - begin;
        if ((stream[begin] & 0x0F) != 0x0F)
            return 1;
        // A low nibble of F means that an integer object with the count follows: a second byte of
        // 0x11 announces two count bytes, so the head is 4 bytes long.
        return 2 + (size_t(1) << (stream[begin + 1] & 0x0F));
    };

    uint8_t refSize = byteSizeFor(objectCount - 1);
    size_t squeezed = 4 - refSize;
    // Each reference shrinks by `squeezed` bytes, so the table's place is known before anything is
    // written and the file can be sized once.
    size_t offsetTableOffset = headerSize + m_used - m_refCount * squeezed;
    // The last object starts furthest into the file, after every reference
    // but its own.
    size_t last = objectCount - 1;
    size_t lastBegin = m_starts[last];
    size_t lastEnd = endOf(Ref(last));
    uint64_t lastRefs = (lastEnd - lastBegin - headSize(lastBegin, lastEnd)) / 4;
    // Measured after squeezing, which can save a byte per entry: with an 8-byte header, a start of
    // 300 and 20 earlier references losing 3 bytes each, the offset is 248 rather than 308.
    uint8_t offsetSize = byteSizeFor(headerSize + lastBegin - (m_refCount - lastRefs) * squeezed);

    size_t fileSize = offsetTableOffset + objectCount * offsetSize + trailerSize;
    std::vector<uint8_t> file;
    if (refSize == 4) {
        // The objects are as the file has them, and are copied once into
        // the file as it is made.
        file.reserve(fileSize);
        static constexpr char magic[] = "bplist00";
        file.insert(file.end(), magic, magic + headerSize);
        file.insert(file.end(), stream, stream + m_used);
        file.resize(fileSize);
    } else {
        file.resize(fileSize);
        std::memcpy(file.data(), "bplist00", headerSize);
    }
    uint8_t* out = file.data() + headerSize;
    uint8_t* offsetEntry = file.data() + offsetTableOffset;
    if (refSize == 4) {
        for (uint32_t start : m_starts) {
            storeBigEndian(offsetEntry, headerSize + start, offsetSize);
            offsetEntry += offsetSize;
        }
    } else {
        // Objects without references are copied in runs; a collection's
        // references keep the low bytes of their four.
        auto writeObjects = [&]<size_t size, size_t offsetBytes>() {
            // `dropped` counts the bytes squeezed out so far, and `copied` is how far the stream
            // has been written. With one-byte references, an array of three at 0 ends at 13 in the
            // stream and drops 9 bytes, so the next object is entered at headerSize + 4.
            size_t dropped = 0;
            size_t copied = 0;
            for (size_t i = 0; i < objectCount; ++i) {
                size_t begin = m_starts[i];
                storeBigEndian(offsetEntry, headerSize + begin - dropped, offsetBytes);
                offsetEntry += offsetBytes;
                uint8_t kind = stream[begin] & 0xF0;
                if (kind != 0xA0 && kind != 0xC0 && kind != 0xD0)
                    continue;
                size_t end = endOf(Ref(i));
                size_t refsBegin = begin + headSize(begin, end);
                // Takes everything since the last collection together with this collection's own
                // marker and count.
                std::memcpy(out, stream + copied, refsBegin - copied);
                out += refsBegin - copied;
                out = squeezeRefs<size>(stream + refsBegin, stream + end, out);
                dropped += (end - refsBegin) / 4 * (4 - size);
                copied = end;
            }
            // Writes what follows the last collection, or the whole stream if there is none.
            std::memcpy(out, stream + copied, m_used - copied);
        };
        // References take 1 or 2 bytes here and offsets 1, 2 or 4 (a file of
        // 4 GiB or more is refused); the loop is made for each pair.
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
        if (refSize == 1)
            withOffsetSize.operator()<1>();
        else
            withOffsetSize.operator()<2>();
    }

    uint8_t* trailer = file.data() + file.size() - trailerSize;
    // The six bytes before this one stay zero from resize().
    trailer[6] = offsetSize;
    trailer[7] = refSize;
    storeBigEndian(trailer + 8, objectCount, 8);
    storeBigEndian(trailer + 16, top, 8);
    storeBigEndian(trailer + 24, offsetTableOffset, 8);
    return file;
}

} // namespace Base
