/*
 * Converts D-Bus messages between their wire bytes and DBusMessage objects, checking them in both
 * directions. messageSize() works out the full length from the fixed header alone; decode()
 * insists on exactly that many bytes, reads the header fields, takes the message's descriptors off
 * the queue and then reads the arguments with the same Reader. encode() goes the other way round:
 * it checks the message, writes the body first because the header states its length, then writes
 * the header and joins the two. Both directions share the signature and name checks, and both
 * count alignment from the start of the message.
 */
#include "internal/DBusWire.h"
#include <bit>
#include <cstring>

namespace Base {

namespace {

// Together with the void overload below, lets TRY serve both as an expression that gives a value
// and as a plain statement.
template<typename T> T unwrap(ErrorOr<T>&& result)
{
    return std::move(result).value();
}

inline void unwrap(ErrorOr<void>&&) { }

// Returns the error of an ErrorOr from the function it is used in, or gives
// its value.
#define TRY(expression)                                                                                      \
    ({                                                                                                       \
        auto _result = (expression);                                                                         \
        if (_result.isError())                                                                               \
            return std::move(_result).error();                                                               \
        unwrap(std::move(_result));                                                                          \
    })

// The numbers are the codes on the wire. decode() also uses code - 1 as an index into fieldRules,
// so they must run from 1 without gaps and in the order of that table.
enum class HeaderField : uint8_t {
    Path = 1,
    Interface = 2,
    Member = 3,
    ErrorName = 4,
    ReplySerial = 5,
    Destination = 6,
    Sender = 7,
    Signature = 8,
    UnixFds = 9,
};

// A bit in the header's flags byte. It has a meaning here only for method calls: decode() ignores
// it for other types and encode() leaves it clear for them.
constexpr uint8_t noReplyExpectedFlag = 0x1;
// A signature is written with a one-byte length, which can express no more than 255.
constexpr size_t maximumSignatureLength = 255;
// Applies to interface, error, member and bus names, but not to object paths.
constexpr size_t maximumNameLength = 255;
// Arrays and structs are counted apart, and a dict entry counts as a struct. The limits bound the
// recursion of completeTypeLength(): 32 nested arrays pass, a 33rd is refused.
constexpr unsigned maximumArrayNesting = 32;
constexpr unsigned maximumStructNesting = 32;

bool isBasicType(char type)
{
    // strchr() also finds the terminating nul of its string, so a nul character has to be ruled
    // out separately.
    return std::strchr("ybnqiuxtdsogh", type) && type;
}

size_t alignmentOf(char type)
{
    switch (type) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    // An array aligns as its 4-byte length does. The padding its elements need comes after that
    // length and is handled where arrays are read and written.
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    // Bytes, signatures and variants land here: the latter two begin with the one-byte length of a
    // signature.
    default:
        return 1;
    }
}

// The length of the complete type that starts the signature; 0 when it
// does not start with one or nests too deep.
size_t completeTypeLength(std::string_view signature, unsigned arrays, unsigned structs)
{
    if (signature.empty())
        return 0;
    char type = signature.front();
    if (isBasicType(type) || type == 'v')
        return 1;
    if (type == 'a') {
        if (arrays >= maximumArrayNesting)
            return 0;
        // A dict entry is accepted only directly after 'a', so "{sv}" on its own is no complete
        // type. For "a{sv}" the key is at index 2, the value "v" has length 1, end is 3 + 1 = 4
        // where the '}' stands, and the result is 5.
        if (signature.size() >= 2 && signature[1] == '{') {
            if (structs >= maximumStructNesting || signature.size() < 3 || !isBasicType(signature[2]))
                return 0;
            size_t value = completeTypeLength(signature.substr(3), arrays + 1, structs + 1);
            size_t end = 3 + value;
            if (!value || end >= signature.size() || signature[end] != '}')
                return 0;
            return end + 1;
        }
        size_t element = completeTypeLength(signature.substr(1), arrays + 1, structs);
        // A failed element must stay 0; adding 1 to it would turn the failure into a length.
        return element ? element + 1 : 0;
    }
    if (type == '(') {
        if (structs >= maximumStructNesting)
            return 0;
        // Steps over one field at a time. For "(is)" the position goes 1, 2, 3, finds the ')'
        // there and the result is 4.
        size_t position = 1;
        while (position < signature.size() && signature[position] != ')') {
            size_t field = completeTypeLength(signature.substr(position), arrays, structs + 1);
            if (!field)
                return 0;
            position += field;
        }
        // Refuses a struct that is never closed, and the empty struct "()", where the position has
        // not moved from 1.
        if (position >= signature.size() || position == 1)
            return 0;
        return position + 1;
    }
    return 0;
}

// The complete types of a signature already known to be valid.
std::vector<std::string_view> splitTypes(std::string_view signature)
{
    std::vector<std::string_view> types;
    while (!signature.empty()) {
        // The signature must be valid, because a length of 0 would never shorten it and the loop
        // would not end. "ua{sv}s" splits into "u", "a{sv}" and "s"; the views point into the
        // caller's text, which must outlive them.
        size_t length = completeTypeLength(signature, 0, 0);
        types.push_back(signature.substr(0, length));
        signature.remove_prefix(length);
    }
    return types;
}

bool isNameCharacter(char c, bool allowDash)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || (allowDash && c == '-');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Dot-separated elements, at least two, none empty.
bool isDottedName(std::string_view name, bool allowDash, bool allowLeadingDigit)
{
    if (name.empty() || name.size() > maximumNameLength)
        return false;
    size_t elements = 0;
    size_t start = 0;
    // The bound includes name.size() so that a trailing dot is noticed: in "a." the second round
    // starts at 2, finds an empty element and refuses the name. Without a trailing dot, the last
    // element sets start past the size and ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string_view::npos)
            end = name.size();
        auto element = name.substr(start, end - start);
        if (element.empty() || (!allowLeadingDigit && isDigit(element.front())))
            return false;
        for (char c : element) {
            if (!isNameCharacter(c, allowDash))
                return false;
        }
        ++elements;
        start = end + 1;
    }
    return elements >= 2;
}

bool isValidText(std::string_view text)
{
    // Refuses embedded nul characters as well as malformed sequences:
    // overlong forms, surrogates and code points past U+10FFFF.
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    size_t size = text.size();
    for (size_t i = 0; i < size;) {
        unsigned char lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte tells the length of the sequence. A continuation byte (0x80 to 0xBF) in
        // this place gives 0 and is refused, and the check for the bytes remaining comes before
        // any of them is read.
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || size - i < length)
            return false;
        // Drops the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. For C3 A9 the code starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        uint32_t code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code point that needs a sequence of the length used as index. C0 AF decodes
        // to 0x2F, below 0x80, and so is refused as overlong.
        static constexpr uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// What decode() demands of one known header field: the type its variant must hold, and the name to
// use in errors.
struct FieldRule {
    HeaderField field;
    char type;
    char const* name;
};

// The entry at index n describes the field with code n + 1.
constexpr FieldRule fieldRules[] = {
    { HeaderField::Path, 'o', "path" },
    { HeaderField::Interface, 's', "interface" },
    { HeaderField::Member, 's', "member" },
    { HeaderField::ErrorName, 's', "error name" },
    { HeaderField::ReplySerial, 'u', "reply serial" },
    { HeaderField::Destination, 's', "destination" },
    { HeaderField::Sender, 's', "sender" },
    { HeaderField::Signature, 'g', "signature" },
    { HeaderField::UnixFds, 'u', "unix fds" },
};

} // namespace

// A cursor over a whole message. The data is borrowed and must outlive the reader. m_offset counts
// from the message's first byte, since alignment is defined from there, and never passes the end
// of the data, so that size minus offset cannot wrap around. After a failure the cursor may stand
// in the middle of a value, and reading should not go on.
class DBusWire::Reader {
public:
    Reader(std::span<uint8_t const> data, bool bigEndian)
        : m_data(data)
        , m_bigEndian(bigEndian)
    { }

    size_t offset() const { return m_offset; }
    // Until this is called the count is 0 and every descriptor index is refused, so it has to come
    // before the arguments are read.
    void setDescriptorCount(size_t count) { m_descriptorCount = count; }

    Error failure(std::string message) const { return Error(std::move(message)).atByte(m_offset); }

    ErrorOr<void> align(size_t alignment)
    {
        // Rounds up to the next multiple: from offset 13 with alignment 8, (13 + 7) / 8 * 8 gives
        // 16, while offset 16 stays at 16.
        size_t padded = (m_offset + alignment - 1) / alignment * alignment;
        if (padded > m_data.size())
            return failure("the message ends inside padding");
        for (; m_offset < padded; ++m_offset) {
            if (m_data[m_offset] != 0)
                return failure("a padding byte is not zero");
        }
        return {};
    }

    ErrorOr<uint64_t> readUnsigned(size_t size)
    {
        // The size is also the alignment, which holds for the fixed-size D-Bus types. It must be
        // from 1 to 8.
        TRY(align(size));
        if (m_data.size() - m_offset < size)
            return failure("the message ends inside a value");
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            uint64_t byte = m_data[m_offset + i];
            // The bytes 01 02 read as a 2-byte value give 0x0102 in big-endian order and 0x0201 in
            // little-endian order. The byte is widened to 64 bits first so that shifts up to 56
            // keep it.
            value |= m_bigEndian ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        m_offset += size;
        return value;
    }

    // The text of a string (4-byte length) or signature (1-byte length),
    // which ends in a nul character that the length does not count.
    ErrorOr<std::string> readText(size_t lengthSize)
    {
        size_t length = TRY(readUnsigned(lengthSize));
        // Equality is refused too, as the closing nul needs a byte of its own: with 5 bytes left,
        // a length of 4 fits and a length of 5 does not.
        if (length >= m_data.size() - m_offset)
            return failure(
                "a string of " + std::to_string(length) + " bytes runs past the end of the message");
        std::string_view text(reinterpret_cast<char const*>(m_data.data() + m_offset), length);
        if (m_data[m_offset + length] != 0)
            return failure("a string does not end with a nul character");
        if (!isValidText(text))
            return failure("a string is not valid UTF-8 or holds a nul character");
        m_offset += length + 1;
        return std::string(text);
    }

    // One value of the complete type given (already known to be valid).
    ErrorOr<DBusValue> readValue(std::string_view type, size_t depth)
    {
        // The count runs on through header and body and includes containers. A header with a
        // single field of a basic type already uses five: the array, the struct, the code, the
        // variant and the value inside it.
        if (++m_valueCount > DBusWire::maximumValueCount)
            return failure(
                "the message holds more than " + std::to_string(DBusWire::maximumValueCount) + " values");
        // Starts as a byte to have every storage member at its default, then takes the real
        // signature. Each case below must fill the member that the accessors use for that type.
        DBusValue value = DBusValue::byte(0);
        value.m_signature = std::string(type);
        char code = type.front();
        switch (code) {
        case 'y':
        case 'n':
        case 'q':
        case 'i':
        case 'u':
        case 'x':
        case 't': {
            // For these types the alignment is also the size in bytes.
            uint64_t bits = TRY(readUnsigned(alignmentOf(code)));
            // Signed values keep their sign in all 64 bits.
            if (code == 'n')
                bits = uint64_t(int64_t(int16_t(bits)));
            else if (code == 'i')
                bits = uint64_t(int64_t(int32_t(bits)));
            value.m_bits = bits;
            return value;
        }
        case 'b': {
            uint64_t bits = TRY(readUnsigned(4));
            if (bits > 1)
                return failure("a boolean is " + std::to_string(bits) + ", neither 0 nor 1");
            value.m_bits = bits;
            return value;
        }
        case 'd':
            value.m_double = std::bit_cast<double>(TRY(readUnsigned(8)));
            return value;
        case 'h': {
            uint64_t index = TRY(readUnsigned(4));
            // The index must name one of the descriptors that the header announced, not just one
            // waiting in the queue.
            if (index >= m_descriptorCount)
                return failure("file descriptor " + std::to_string(index)
                    + " is out of range (the message has " + std::to_string(m_descriptorCount) + ")");
            value.m_bits = index;
            return value;
        }
        case 's':
            value.m_text = TRY(readText(4));
            return value;
        case 'o':
            value.m_text = TRY(readText(4));
            if (!DBusWire::isValidObjectPath(value.m_text))
                return failure("\"" + value.m_text + "\" is not an object path");
            return value;
        case 'g':
            value.m_text = TRY(readText(1));
            // An empty signature is a proper value, but isValidSignature() refuses it, hence the
            // separate test.
            if (!value.m_text.empty() && !DBusWire::isValidSignature(value.m_text))
                return failure("\"" + value.m_text + "\" is not a type signature");
            return value;
        case 'v': {
            // A variant brings a signature of its own, for which the nesting limits of
            // completeTypeLength() start again from 0. The depth is what bounds the recursion
            // across variants.
            if (depth >= DBusWire::maximumDepth)
                return failure(
                    "values nest deeper than " + std::to_string(DBusWire::maximumDepth) + " levels");
            auto inner = TRY(readText(1));
            if (!DBusWire::isSingleCompleteType(inner))
                return failure("a variant's signature \"" + inner + "\" is not one complete type");
            // The nested call only borrows the signature; it copies what it keeps into the new
            // value, so the local string may go afterwards.
            value.m_children.push_back(TRY(readValue(inner, depth + 1)));
            return value;
        }
        case 'a': {
            if (depth >= DBusWire::maximumDepth)
                return failure(
                    "values nest deeper than " + std::to_string(DBusWire::maximumDepth) + " levels");
            size_t length = TRY(readUnsigned(4));
            if (length > DBusWire::maximumArraySize)
                return failure("an array of " + std::to_string(length) + " bytes is longer than allowed");
            auto element = type.substr(1);
            // Needed even for an empty array. The stated length does not count this padding, so
            // the end is worked out only after it.
            TRY(align(alignmentOf(element.front())));
            if (length > m_data.size() - m_offset)
                return failure(
                    "an array of " + std::to_string(length) + " bytes runs past the end of the message");
            size_t end = m_offset + length;
            // Each element takes at least one byte, so the loop moves forward until it reaches the
            // end or fails.
            while (m_offset < end)
                value.m_children.push_back(TRY(readValue(element, depth + 1)));
            // An element is held back by the end of the message, not of the array. An array of "u"
            // with length 6 reads its second element up to byte 8, which is caught here.
            if (m_offset != end)
                return failure("an array's last element runs past its length");
            return value;
        }
        case '(':
        case '{': {
            if (depth >= DBusWire::maximumDepth)
                return failure(
                    "values nest deeper than " + std::to_string(DBusWire::maximumDepth) + " levels");
            TRY(align(8));
            // Strips the brackets, so "(us)" reads a "u" and then an "s". Padding between the
            // fields is left to the nested calls.
            for (auto field : splitTypes(type.substr(1, type.size() - 2)))
                value.m_children.push_back(TRY(readValue(field, depth + 1)));
            return value;
        }
        default:
            return failure(std::string("unknown type '") + code + "'");
        }
    }

private:
    std::span<uint8_t const> m_data;
    bool m_bigEndian { false };
    size_t m_offset { 0 };
    size_t m_descriptorCount { 0 };
    size_t m_valueCount { 0 };
};

// Collects bytes in little-endian order. Alignment counts from the start of its own buffer, so the
// result is correct only when placed at a multiple of 8 in the message. The descriptor count given
// is the bound for descriptor indices in the values written.
class DBusWire::Writer {
public:
    explicit Writer(size_t descriptorCount)
        : m_descriptorCount(descriptorCount)
    { }

    std::vector<uint8_t>& bytes() { return m_bytes; }

    void align(size_t alignment)
    {
        // Padding has to be zero; Reader refuses other bytes.
        while (m_bytes.size() % alignment)
            m_bytes.push_back(0);
    }

    void writeUnsigned(uint64_t value, size_t size)
    {
        align(size);
        // Writes the low bytes first and drops those above the size: 0x0102 with size 2 becomes 02
        // 01.
        for (size_t i = 0; i < size; ++i)
            m_bytes.push_back(uint8_t(value >> (8 * i)));
    }

    ErrorOr<void> writeText(std::string_view text, size_t lengthSize)
    {
        // A one-byte length is not checked here. Callers that ask for one pass a signature already
        // held to 255 bytes, or an empty one.
        if (text.size() > DBusWire::maximumMessageSize)
            return Error(
                "a string of " + std::to_string(text.size()) + " bytes is longer than a message may be");
        if (!isValidText(text))
            return Error(
                "the string \"" + std::string(text) + "\" is not valid UTF-8 or holds a nul character");
        writeUnsigned(text.size(), lengthSize);
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        return {};
    }

    // Appends one value, recursing into containers. On an error the bytes written so far stay in
    // the buffer, so the caller has to give up the whole buffer. The accessors can be dereferenced
    // without a test in the cases below because the code is the same first character that they
    // check through type().
    ErrorOr<void> writeValue(DBusValue const& value, size_t depth)
    {
        auto const& type = value.typeSignature();
        auto const& children = value.children();
        char code = type.front();
        bool isContainer = code == 'a' || code == '(' || code == '{' || code == 'v';
        if (isContainer && depth >= DBusWire::maximumDepth)
            return Error("values nest deeper than " + std::to_string(DBusWire::maximumDepth) + " levels");
        if (!isContainer && !children.empty())
            return Error("a value of type " + type + " holds other values");
        switch (code) {
        case 'y':
            writeUnsigned(*value.toByte(), 1);
            return {};
        case 'b':
            // A boolean takes four bytes on the wire: true is 01 00 00 00.
            writeUnsigned(*value.toBool(), 4);
            return {};
        case 'n':
            // The cast gives the two's complement pattern in the same width: -2 becomes 0xFFFE and
            // is written as FE FF.
            writeUnsigned(uint16_t(*value.toInt16()), 2);
            return {};
        case 'q':
            writeUnsigned(*value.toUInt16(), 2);
            return {};
        case 'i':
            writeUnsigned(uint32_t(*value.toInt32()), 4);
            return {};
        case 'u':
            writeUnsigned(*value.toUInt32(), 4);
            return {};
        case 'x':
            writeUnsigned(uint64_t(*value.toInt64()), 8);
            return {};
        case 't':
            writeUnsigned(*value.toUInt64(), 8);
            return {};
        case 'd':
            writeUnsigned(std::bit_cast<uint64_t>(*value.toDouble()), 8);
            return {};
        case 'h': {
            uint32_t index = *value.toUnixFdIndex();
            if (index >= m_descriptorCount)
                return Error("file descriptor " + std::to_string(index) + " is out of range (the message has "
                    + std::to_string(m_descriptorCount) + ")");
            writeUnsigned(index, 4);
            return {};
        }
        case 's':
            return writeText(*value.toString(), 4);
        case 'o':
            if (!DBusWire::isValidObjectPath(*value.toString()))
                return Error("\"" + std::string(*value.toString()) + "\" is not an object path");
            return writeText(*value.toString(), 4);
        case 'g': {
            auto signature = *value.toString();
            if (!signature.empty() && !DBusWire::isValidSignature(signature))
                return Error("\"" + std::string(signature) + "\" is not a type signature");
            return writeText(signature, 1);
        }
        case 'v': {
            // The child's type is written as the variant's signature and must stand on its own
            // there. A bare dict entry does not, and is refused.
            if (children.size() != 1 || !DBusWire::isSingleCompleteType(children.front().typeSignature()))
                return Error("a variant holds no value of one complete type");
            TRY(writeText(children.front().typeSignature(), 1));
            return writeValue(children.front(), depth + 1);
        }
        case 'a': {
            std::string_view element = std::string_view(type).substr(1);
            // Holds the place of the length, which is not known until the elements are written.
            // Its position is taken afterwards, counting back from the end, because writing it may
            // have added padding first.
            writeUnsigned(0, 4);
            size_t lengthAt = m_bytes.size() - 4;
            align(alignmentOf(element.front()));
            size_t start = m_bytes.size();
            for (auto const& child : children) {
                if (child.typeSignature() != element)
                    return Error("an array of " + std::string(element) + " holds a value of type "
                        + child.typeSignature());
                TRY(writeValue(child, depth + 1));
            }
            // Counts the elements and the padding between them, but not the padding before the
            // first. The strings "a" and "b" take 6 bytes, 2 of padding and 6 more, which makes
            // 14.
            size_t length = m_bytes.size() - start;
            if (length > DBusWire::maximumArraySize)
                return Error("an array of " + std::to_string(length) + " bytes is longer than allowed");
            for (size_t i = 0; i < 4; ++i)
                m_bytes[lengthAt + i] = uint8_t(length >> (8 * i));
            return {};
        }
        case '(':
        case '{': {
            std::string fields;
            for (auto const& child : children)
                fields += child.typeSignature();
            // The children's types, joined and bracketed, must give the container's own signature:
            // "u" and "s" for "(us)".
            if (type != code + fields + (code == '(' ? ")" : "}"))
                return Error("a container of type " + type + " holds values of types " + fields);
            // The number of children is tested first, so that there is a key type to look at.
            if (code == '{' && (children.size() != 2 || !isBasicType(fields.front())))
                return Error("a dict entry of type " + type + " is not a basic key and a value");
            align(8);
            for (auto const& child : children)
                TRY(writeValue(child, depth + 1));
            return {};
        }
        default:
            return Error("a value of the unknown type " + type);
        }
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_descriptorCount { 0 };
};

bool DBusWire::isSingleCompleteType(std::string_view signature)
{
    // The length must cover the whole text: "ss" starts with a type of length 1 but has 2
    // characters, and so is refused.
    return signature.size() <= maximumSignatureLength && !signature.empty()
        && completeTypeLength(signature, 0, 0) == signature.size();
}

bool DBusWire::isValidSignature(std::string_view signature)
{
    // Empty input is refused here, so callers that accept an empty signature test for it
    // themselves.
    if (signature.size() > maximumSignatureLength || signature.empty())
        return false;
    while (!signature.empty()) {
        size_t length = completeTypeLength(signature, 0, 0);
        if (!length)
            return false;
        signature.remove_prefix(length);
    }
    return true;
}

bool DBusWire::isValidObjectPath(std::string_view path)
{
    // The root has to be let through first, since a slash at the end is refused in other paths.
    if (path == "/")
        return true;
    if (path.empty() || path.front() != '/' || path.back() == '/')
        return false;
    char previous = '/';
    for (char c : path.substr(1)) {
        // A slash must not follow another slash, and other characters must be letters, digits or
        // underscores. As previous starts as the leading slash, "//a" fails at once.
        if (c == '/' ? previous == '/' : !isNameCharacter(c, false))
            return false;
        previous = c;
    }
    return true;
}

bool DBusWire::isValidInterfaceName(std::string_view name)
{
    // decode() and encode() hold error names to this same rule.
    return isDottedName(name, false, false);
}

bool DBusWire::isValidMemberName(std::string_view name)
{
    if (name.empty() || name.size() > maximumNameLength || isDigit(name.front()))
        return false;
    for (char c : name) {
        if (!isNameCharacter(c, false))
            return false;
    }
    return true;
}

bool DBusWire::isValidBusName(std::string_view name)
{
    // Names with a colon, such as ":1.42", may have elements that start with a digit. The colon is
    // cut off for the check but counts towards the length, hence the second comparison.
    if (name.starts_with(':'))
        return isDottedName(name.substr(1), true, true) && name.size() <= maximumNameLength;
    return isDottedName(name, true, false);
}

// Needs only the start of a message, so the length can be learnt before the rest is there; further
// bytes are ignored. The reads below are dereferenced without a test because the fixed header is
// known to be present and its fields are aligned.
ErrorOr<size_t> DBusWire::messageSize(std::span<uint8_t const> start)
{
    if (start.size() < fixedHeaderSize)
        return Error("the message is shorter than its fixed header").atByte(start.size());
    if (start[0] != 'l' && start[0] != 'B')
        return Error("the byte order mark is neither 'l' nor 'B'").atByte(0);
    Reader reader(start, start[0] == 'B');
    (void)reader.readUnsigned(4);
    uint64_t bodyLength = *reader.readUnsigned(4);
    (void)reader.readUnsigned(4);
    uint64_t fieldsLength = *reader.readUnsigned(4);
    if (fieldsLength > maximumArraySize)
        return Error("the header fields take " + std::to_string(fieldsLength) + " bytes, more than allowed")
            .atByte(12);
    // Pads the header to a multiple of 8, but not the body. With 29 bytes of fields and a body of
    // 10, 16 + 29 is padded to 48 and the size is 58. In 64 bits the sum of the two 32-bit lengths
    // cannot wrap around.
    uint64_t headerLength = (fixedHeaderSize + fieldsLength + 7) / 8 * 8;
    uint64_t size = headerLength + bodyLength;
    if (size > maximumMessageSize)
        return Error("the message would take " + std::to_string(size) + " bytes, more than allowed")
            .atByte(4);
    return size_t(size);
}

ErrorOr<DBusMessage> DBusWire::decode(std::span<uint8_t const> bytes, std::deque<FileDescriptor>& descriptors)
{
    size_t size = TRY(messageSize(bytes));
    // Reports byte 4, where the body length stands. With the size settled here, the fixed header
    // reads below cannot run out of data.
    if (size != bytes.size())
        return Error("the message's header gives it " + std::to_string(size) + " bytes, not "
            + std::to_string(bytes.size()))
            .atByte(4);
    Reader reader(bytes, bytes[0] == 'B');
    (void)reader.readUnsigned(1);
    uint8_t type = uint8_t(*reader.readUnsigned(1));
    uint8_t flags = uint8_t(*reader.readUnsigned(1));
    if (type == 0)
        return Error("the message's type is 0").atByte(1);
    if (uint64_t version = *reader.readUnsigned(1); version != 1)
        return Error("the message is of protocol version " + std::to_string(version) + ", not 1").atByte(3);
    uint64_t bodyLength = *reader.readUnsigned(4);
    uint32_t serial = uint32_t(*reader.readUnsigned(4));
    if (serial == 0)
        return Error("the message's serial is 0").atByte(8);

    DBusMessage message(DBusMessage::Type { type });
    // The flag says that no reply is wanted, so its absence means one is expected.
    message.m_expectsReply
        = message.m_type == DBusMessage::Type::MethodCall && !(flags & noReplyExpectedFlag);
    message.m_serial = serial;
    std::string signature;
    uint32_t descriptorCount = 0;
    // Indexed by the field code itself, which starts at 1, hence the extra entry.
    bool seen[std::size(fieldRules) + 1] {};
    // The reader stands at byte 12, on the length of the fields. Reading them as an ordinary array
    // of structs applies all the checks of readValue(), including those on object paths and
    // signatures.
    auto fields = TRY(reader.readValue("a(yv)", 0));
    for (auto const& field : fields.children()) {
        // The signature "a(yv)" guarantees a byte and a variant here, and a variant that was read
        // has exactly one child.
        uint8_t code = *field.children()[0].toByte();
        auto const& value = *field.children()[1].variantValue();
        // Unknown fields are skipped, even when they occur more than once. Only known codes may go
        // on to index the table.
        if (code == 0 || code > std::size(fieldRules))
            continue;
        auto const& rule = fieldRules[code - 1];
        if (value.typeSignature() != std::string_view(&rule.type, 1))
            return Error(std::string("the header's ") + rule.name + " is of type " + value.typeSignature())
                .atByte(16);
        if (seen[code])
            return Error(std::string("the header gives the ") + rule.name + " twice").atByte(16);
        seen[code] = true;
        // Empty for the numeric fields, which take their value from toUInt32() instead.
        auto text = std::string(value.toString().value_or(""));
        switch (rule.field) {
        case HeaderField::Path:
            message.m_path = text;
            break;
        case HeaderField::Interface:
        case HeaderField::ErrorName:
            if (!isValidInterfaceName(text))
                return Error("\"" + text + "\" is not a valid " + rule.name).atByte(16);
            (rule.field == HeaderField::Interface ? message.m_interface : message.m_errorName) = text;
            break;
        case HeaderField::Member:
            if (!isValidMemberName(text))
                return Error("\"" + text + "\" is not a valid member name").atByte(16);
            message.m_member = text;
            break;
        case HeaderField::Destination:
        case HeaderField::Sender:
            if (!isValidBusName(text))
                return Error("\"" + text + "\" is not a valid bus name").atByte(16);
            (rule.field == HeaderField::Destination ? message.m_destination : message.m_sender) = text;
            break;
        case HeaderField::ReplySerial:
            if (*value.toUInt32() == 0)
                return Error("the header's reply serial is 0").atByte(16);
            message.m_replySerial = *value.toUInt32();
            break;
        case HeaderField::Signature:
            signature = text;
            break;
        case HeaderField::UnixFds:
            descriptorCount = *value.toUInt32();
            break;
        }
    }
    // The body starts at a multiple of 8. This padding is not part of the fields' length, so it
    // has not been read yet.
    TRY(reader.align(8));

    auto missing = [&](char const* what) {
        return Error(std::string("a message of type ") + std::to_string(type) + " has no " + what).atByte(16);
    };
    // There is no default, so a message of a type not named here is passed on without a check of
    // its fields.
    switch (message.m_type) {
    case DBusMessage::Type::MethodCall:
        if (message.m_path.empty() || message.m_member.empty())
            return missing(message.m_path.empty() ? "path" : "member");
        break;
    case DBusMessage::Type::Signal:
        if (message.m_path.empty() || message.m_interface.empty() || message.m_member.empty())
            return missing("path, interface or member");
        break;
    case DBusMessage::Type::Error:
        if (message.m_errorName.empty())
            return missing("error name");
        // An error is a reply as well and needs the serial of its call.
        [[fallthrough]];
    case DBusMessage::Type::MethodReturn:
        if (!message.m_replySerial)
            return missing("reply serial");
        break;
    }

    if (reader.offset() + bodyLength != bytes.size())
        return Error("the body does not start where the header ends").atByte(reader.offset());
    if (bodyLength && signature.empty())
        return Error("the message has a body but no signature").atByte(reader.offset());
    // Compared before the first descriptor is taken, so a shortage leaves the queue as it was.
    if (descriptorCount > descriptors.size())
        return Error("the message says " + std::to_string(descriptorCount)
            + " file descriptors came with it, but " + std::to_string(descriptors.size()) + " did")
            .atByte(16);
    // Takes descriptors from the front in order, so index 0 in an argument means the first one
    // moved. Those beyond the count stay queued. An error in the arguments after this does not put
    // the moved ones back.
    for (uint32_t i = 0; i < descriptorCount; ++i) {
        message.m_descriptors.push_back(std::move(descriptors.front()));
        descriptors.pop_front();
    }
    reader.setDescriptorCount(descriptorCount);
    // The signature was checked when its field was read, as splitTypes() requires. Using the same
    // reader keeps alignment relative to the start of the message and the count of values running.
    for (auto type : splitTypes(signature))
        message.m_arguments.push_back(TRY(reader.readValue(type, 0)));
    // Catches a body that is longer than its signature accounts for.
    if (reader.offset() != bytes.size())
        return Error(
            "the body has " + std::to_string(bytes.size() - reader.offset()) + " bytes after its arguments")
            .atByte(reader.offset());
    return message;
}

ErrorOr<std::vector<uint8_t>> DBusWire::encode(DBusMessage const& message, uint32_t serial)
{
    auto name = message.name();
    auto refuse = [&](std::string why) { return Error("cannot send " + name + ": " + why); };
    if (serial == 0)
        return refuse("its serial is 0");
    auto signature = message.signature();
    // Checks the joined types as well as each argument later on, because arguments that are valid
    // alone may together exceed 255 characters. No arguments at all is fine.
    if (!signature.empty() && !isValidSignature(signature))
        return refuse("its arguments' types \"" + signature + "\" do not make a valid signature");
    // An empty text stands for a field that is not given, so it passes here and textField() leaves
    // it out later. Whether it may be missing depends on the message's type and is decided in the
    // switch below.
    if (!message.m_path.empty() && !isValidObjectPath(message.m_path))
        return refuse("\"" + message.m_path + "\" is not an object path");
    if (!message.m_interface.empty() && !isValidInterfaceName(message.m_interface))
        return refuse("\"" + message.m_interface + "\" is not an interface name");
    if (!message.m_member.empty() && !isValidMemberName(message.m_member))
        return refuse("\"" + message.m_member + "\" is not a member name");
    if (!message.m_errorName.empty() && !isValidInterfaceName(message.m_errorName))
        return refuse("\"" + message.m_errorName + "\" is not an error name");
    if (!message.m_destination.empty() && !isValidBusName(message.m_destination))
        return refuse("\"" + message.m_destination + "\" is not a bus name");
    switch (message.m_type) {
    case DBusMessage::Type::MethodCall:
        if (message.m_path.empty() || message.m_member.empty())
            return refuse("a method call needs a path and a member");
        break;
    case DBusMessage::Type::Signal:
        if (message.m_path.empty() || message.m_interface.empty() || message.m_member.empty())
            return refuse("a signal needs a path, an interface and a member");
        break;
    case DBusMessage::Type::Error:
        if (message.m_errorName.empty())
            return refuse("an error needs a name");
        [[fallthrough]];
    case DBusMessage::Type::MethodReturn:
        // Both a missing serial and a serial of 0 are refused, as decode() would refuse them.
        if (!message.m_replySerial || !*message.m_replySerial)
            return refuse("a reply needs the serial of its call");
        break;
    default:
        return refuse("its type is unknown");
    }

    size_t descriptorCount = message.m_descriptors.size();
    Writer body(descriptorCount);
    for (auto const& argument : message.m_arguments) {
        // Needed before writeValue(), which takes the first character of an array's element type
        // without a test.
        if (!isSingleCompleteType(argument.typeSignature()))
            return refuse("\"" + argument.typeSignature() + "\" is not one complete type");
        auto written = body.writeValue(argument, 0);
        if (written.isError())
            return refuse(written.error().message());
    }

    // No header field holds a descriptor index; the number of descriptors is written as a plain
    // integer.
    Writer header(0);
    // The mark for little-endian order, the only one Writer produces.
    header.writeUnsigned('l', 1);
    header.writeUnsigned(uint8_t(message.m_type), 1);
    bool noReply = message.m_type == DBusMessage::Type::MethodCall && !message.m_expectsReply;
    header.writeUnsigned(noReply ? noReplyExpectedFlag : 0, 1);
    header.writeUnsigned(1, 1);
    header.writeUnsigned(body.bytes().size(), 4);
    header.writeUnsigned(serial, 4);
    // Holds the place of the fields' length at bytes 12 to 15, filled in once they are written.
    header.writeUnsigned(0, 4);
    size_t fieldsStart = header.bytes().size();
    // Writes one element of the "a(yv)" array by hand: the code, then the variant's signature as
    // length 1, type and nul, then the value. These 4 bytes start at a multiple of 8, so a 4-byte
    // value follows without padding. The path "/a" takes 4 + 4 + 2 + 1 = 11 bytes.
    auto field = [&](HeaderField code, char type, auto const& write) {
        header.align(8);
        header.writeUnsigned(uint8_t(code), 1);
        header.writeUnsigned(1, 1);
        header.writeUnsigned(uint8_t(type), 1);
        header.writeUnsigned(0, 1);
        write();
    };
    auto textField = [&](HeaderField code, char type, std::string const& text) {
        if (!text.empty())
            field(code, type, [&] { (void)header.writeText(text, type == 'g' ? 1 : 4); });
    };
    textField(HeaderField::Path, 'o', message.m_path);
    textField(HeaderField::Interface, 's', message.m_interface);
    textField(HeaderField::Member, 's', message.m_member);
    textField(HeaderField::ErrorName, 's', message.m_errorName);
    if (message.m_replySerial)
        field(HeaderField::ReplySerial, 'u', [&] { header.writeUnsigned(*message.m_replySerial, 4); });
    textField(HeaderField::Destination, 's', message.m_destination);
    textField(HeaderField::Sender, 's', message.m_sender);
    textField(HeaderField::Signature, 'g', signature);
    if (descriptorCount)
        field(HeaderField::UnixFds, 'u', [&] { header.writeUnsigned(descriptorCount, 4); });
    // Has to be taken before the last padding, which the length must not include; messageSize()
    // adds it again by rounding up.
    size_t fieldsLength = header.bytes().size() - fieldsStart;
    for (size_t i = 0; i < 4; ++i)
        header.bytes()[12 + i] = uint8_t(fieldsLength >> (8 * i));
    // Puts the body at a multiple of 8, so the padding that its Writer counted from 0 is still
    // right after joining.
    header.align(8);

    auto& bytes = header.bytes();
    if (bytes.size() + body.bytes().size() > maximumMessageSize)
        return refuse("it would take more than " + std::to_string(maximumMessageSize) + " bytes");
    bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());
    // The name is a reference to the Writer's buffer, so without the move the whole message would
    // be copied.
    return std::move(bytes);
}

} // namespace Base
