/*
 * Reads a binary property list in place, decoding an object only when it is asked for. create()
 * checks the header, trailer and offset table bounds once; the objects themselves are checked by
 * each accessor, which looks up the Ref and tests the marker and the room for the payload. A
 * damaged or mistyped object therefore shows up as Type::Invalid, an empty optional or false, not
 * as a failure of the whole list. Dictionary lookup compares keys against UTF-8 text without
 * building strings.
 */
#include "BinaryPropertyListReader.h"

#include <bit>
#include <cstring>

namespace Base {

namespace {

constexpr size_t trailerSize = 32;

// Lone surrogates decode to U+FFFD, so a damaged string still reads as text.
template<typename Callback> void forEachUtf16CodePoint(uint8_t const* units, size_t count, Callback callback)
{
    size_t i = 0;
    while (i < count) {
        uint32_t unit = (uint32_t(units[2 * i]) << 8) | units[2 * i + 1];
        ++i;
        // A high surrogate is joined only with a low one right after it: D83D DE00 gives U+1F600.
        // Otherwise just the high one is replaced, and the unit after it is read afresh, so no
        // good character is lost.
        if (unit >= 0xD800 && unit <= 0xDBFF && i < count) {
            uint32_t low = (uint32_t(units[2 * i]) << 8) | units[2 * i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++i;
                if (!callback(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)))
                    return;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        if (!callback(unit))
            return;
    }
}

// Answers the number of bytes written; `out` needs room for four. Surrogates and values past
// U+10FFFF are not checked for, so callers must pass valid code points, as forEachUtf16CodePoint()
// does. U+20AC becomes E2 82 AC.
size_t encodeUtf8(uint32_t codePoint, char* out)
{
    if (codePoint < 0x80) {
        out[0] = char(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = char(0xC0 | (codePoint >> 6));
        out[1] = char(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = char(0xE0 | (codePoint >> 12));
        out[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = char(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (codePoint >> 18));
    out[1] = char(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = char(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = char(0x80 | (codePoint & 0x3F));
    return 4;
}

} // namespace

// The reader keeps pointers into `bytes` and copies nothing, so the caller must keep that memory
// alive and unchanged while the reader is in use.
ErrorOr<BinaryPropertyListReader> BinaryPropertyListReader::create(std::span<uint8_t const> bytes)
{
    auto fail
        = [](std::string message, uint64_t at) { return std::move(Error(std::move(message)).atByte(at)); };
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), "bplist00", headerSize) != 0)
        return Error("not a binary property list");
    if (bytes.size() < headerSize + trailerSize)
        return fail("the property list ends early, without its trailer", bytes.size());

    // A list cut short (or grown at its end) has no trailer in its last
    // bytes: what stands there gives sizes and offsets that do not fit.
    size_t trailerStart = bytes.size() - trailerSize;
    // The fields sit where BinaryPropertyListBuffer::takeFile() puts them: the two widths at 6 and
    // 7, then three eight-byte big-endian numbers.
    uint8_t const* trailer = bytes.data() + trailerStart;
    uint8_t offsetSize = trailer[6];
    uint8_t refSize = trailer[7];
    uint64_t objectCount = readBigEndian(trailer + 8, 8);
    uint64_t top = readBigEndian(trailer + 16, 8);
    uint64_t offsetTableOffset = readBigEndian(trailer + 24, 8);
    auto noTrailer = [&] {
        return fail(
            "the property list ends early: its last " + std::to_string(trailerSize) + " bytes are no trailer",
            trailerStart);
    };

    // Besides ruling out widths beyond a 64-bit number, this keeps offsetSize from being zero in
    // the division below.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return noTrailer();
    if (objectCount == 0 || top >= objectCount)
        return noTrailer();
    // Objects live between the header and the offset table, so the table can
    // neither start inside the header nor run into the trailer.
    size_t tableLimit = bytes.size() - trailerSize;
    if (offsetTableOffset <= headerSize || offsetTableOffset > tableLimit)
        return noTrailer();
    // Dividing avoids the overflow that objectCount * offsetSize could have with a huge count.
    // With 60 bytes before the trailer and two-byte offsets, at most 30 objects pass. The bound
    // also makes the cast to size_t below lossless.
    if (objectCount > (tableLimit - offsetTableOffset) / offsetSize)
        return fail("the property list's offset table runs into its trailer", offsetTableOffset);

    BinaryPropertyListReader reader;
    reader.m_bytes = bytes;
    reader.m_offsetTable = bytes.data() + offsetTableOffset;
    reader.m_objectCount = size_t(objectCount);
    reader.m_top = top;
    reader.m_offsetSize = offsetSize;
    reader.m_refSize = refSize;
    return reader;
}

// Names a type only if the marker is known and the payload it announces is present, so a truncated
// object is Invalid here already.
BinaryPropertyListReader::Type BinaryPropertyListReader::typeOf(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object)
        return Type::Invalid;
    uint8_t low = object->marker & 0x0F;
    auto hasPayload = [&](size_t size) { return object->available >= size; };
    auto hasRun = [&](size_t unitSize) { return run(*object, unitSize).has_value(); };
    switch (object->marker >> 4) {
    case 0x0:
        if (object->marker == 0x00)
            return Type::Null;
        if (object->marker == 0x08 || object->marker == 0x09)
            return Type::Boolean;
        return Type::Invalid;
    // The low nibble is the power of two of the payload size: 0x12 is followed by 4 bytes, and
    // 0x14, the largest taken, by 16.
    case 0x1:
        return low <= 4 && hasPayload(size_t(1) << low) ? Type::Integer : Type::Invalid;
    case 0x2:
        return (low == 2 || low == 3) && hasPayload(size_t(1) << low) ? Type::Real : Type::Invalid;
    case 0x3:
        return low == 3 && hasPayload(8) ? Type::Date : Type::Invalid;
    case 0x4:
        return hasRun(1) ? Type::Data : Type::Invalid;
    case 0x5:
        return hasRun(1) ? Type::String : Type::Invalid;
    case 0x6:
        return hasRun(2) ? Type::String : Type::Invalid;
    // Here the nibble is the size less one, not a power of two: 0x81 is followed by 2 bytes.
    case 0x8:
        return low < 8 && hasPayload(low + 1) ? Type::Uid : Type::Invalid;
    case 0xA:
        return hasRun(m_refSize) ? Type::Array : Type::Invalid;
    case 0xC:
        return hasRun(m_refSize) ? Type::Set : Type::Invalid;
    // The count is of pairs, each needing a key and a value reference: 3 pairs with two-byte
    // references take 12 bytes.
    case 0xD:
        return hasRun(2 * size_t(m_refSize)) ? Type::Dictionary : Type::Invalid;
    default:
        return Type::Invalid;
    }
}

// Hands back the stored big-endian double as it is: no epoch is applied, and NaN or infinity is
// not filtered out.
std::optional<double> BinaryPropertyListReader::dateValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object || object->marker != 0x33 || object->available < 8)
        return std::nullopt;
    return std::bit_cast<double>(readBigEndian(object->payload, 8));
}

// The span owns nothing; a caller that needs the data for longer than the list's bytes must copy
// it.
std::optional<std::span<uint8_t const>> BinaryPropertyListReader::dataValue(Ref ref) const
{
    auto data = run(ref, 0x40, 1);
    if (!data)
        return std::nullopt;
    return std::span<uint8_t const>(data->bytes, data->count);
}

std::optional<std::string> BinaryPropertyListReader::stringValue(Ref ref) const
{
    auto object = objectAt(ref);
    if (!object)
        return std::nullopt;
    if ((object->marker & 0xF0) == 0x50) {
        auto ascii = run(*object, 1);
        if (!ascii)
            return std::nullopt;
        // The bytes are copied unchecked, so a damaged list with bytes above 0x7F in such a string
        // gives text that is not valid UTF-8.
        return std::string(reinterpret_cast<char const*>(ascii->bytes), ascii->count);
    }
    if ((object->marker & 0xF0) == 0x60) {
        auto units = run(*object, 2);
        if (!units)
            return std::nullopt;
        std::string text;
        // A lower bound, as a unit gives at least one byte; text outside ASCII may still grow the
        // string.
        text.reserve(units->count);
        forEachUtf16CodePoint(units->bytes, units->count, [&](uint32_t codePoint) {
            char encoded[4];
            text.append(encoded, encodeUtf8(codePoint, encoded));
            return true;
        });
        return text;
    }
    return std::nullopt;
}

// Gives the answer that comparing with stringValue() would, but without allocating. An object that
// is no string equals nothing, not even an empty text. Since lone surrogates decode to U+FFFD,
// they match a text holding that character.
bool BinaryPropertyListReader::stringEquals(Ref ref, std::string_view text) const
{
    auto object = objectAt(ref);
    if (!object)
        return false;
    if ((object->marker & 0xF0) == 0x50) {
        auto ascii = run(*object, 1);
        // An empty text may have no storage, which memcmp() must not be given.
        return ascii && ascii->count == text.size()
            && (text.empty() || std::memcmp(ascii->bytes, text.data(), text.size()) == 0);
    }
    if ((object->marker & 0xF0) != 0x60)
        return false;
    auto units = run(*object, 2);
    // Each UTF-16 unit becomes one to three UTF-8 bytes (a surrogate pair, four
    // bytes for two units), which rules most keys out before decoding.
    if (!units || text.size() < units->count || text.size() > 3 * units->count)
        return false;
    size_t position = 0;
    bool equal = true;
    forEachUtf16CodePoint(units->bytes, units->count, [&](uint32_t codePoint) {
        char encoded[4];
        size_t length = encodeUtf8(codePoint, encoded);
        // `position` moves only past bytes that matched, so it never exceeds the text's size and
        // the subtraction cannot wrap.
        if (text.size() - position < length || std::memcmp(text.data() + position, encoded, length) != 0) {
            equal = false;
            return false;
        }
        position += length;
        return true;
    });
    // The text must also be used up; otherwise a stored string would equal any longer text that
    // begins with it.
    return equal && position == text.size();
}

// Searches the keys in order, so the first of several equal keys wins and the cost grows with the
// size of the dictionary. Keys that are not strings are passed over.
std::optional<BinaryPropertyListReader::Ref> BinaryPropertyListReader::find(
    DictionaryView const& dictionary, std::string_view key) const
{
    for (size_t i = 0; i < dictionary.count(); ++i) {
        if (stringEquals(dictionary.keys.at(i), key)) {
            // Guards against a view with fewer values than keys; the key then counts as not found.
            if (i >= dictionary.values.count())
                return std::nullopt;
            return dictionary.values.at(i);
        }
    }
    return std::nullopt;
}

} // namespace Base
