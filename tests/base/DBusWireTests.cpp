/*
 * Builds D-Bus messages byte by byte, without the encoder, and checks that DBusWire::decode reads
 * the good ones and refuses the broken ones with the expected error. A test hands body and header
 * writers to message(), which runs them on one Wire, fills in the two lengths afterwards and
 * returns the bytes for decode(). The broken messages stand in a table that a parameterised test
 * runs in both byte orders. Later tests go through DBusWire::encode as well, so that a value has
 * to survive the way out and back, and check the descriptor pool and the rules for names and
 * signatures.
 */
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <platform/base/internal/DBusWire.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Base;

namespace {

// Bytes of a message written by hand, in either byte order, so that a test
// can break any rule of the format. Nothing is aligned unless asked.
class Wire {
public:
    explicit Wire(bool bigEndian)
        : m_bigEndian(bigEndian)
    { }

    std::vector<uint8_t>& bytes() { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

    // Appends the low size bytes of value, the most significant first when big-endian: raw(0x0102,
    // 2) gives 01 02, or 02 01 in little-endian order. It never pads, which lets a case place a
    // number wrongly on purpose.
    Wire& raw(uint64_t value, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_bytes.push_back(uint8_t(value >> (8 * (m_bigEndian ? size - 1 - i : i))));
        return *this;
    }
    // Alignment counts from the first byte of this Wire. That matches the format because header
    // and body are written to the same Wire and the body starts at a multiple of 8.
    Wire& pad(size_t alignment, uint8_t fill = 0)
    {
        while (m_bytes.size() % alignment)
            m_bytes.push_back(fill);
        return *this;
    }
    // An aligned number.
    Wire& number(uint64_t value, size_t size) { return pad(size).raw(value, size); }
    // A string (4-byte length) or signature (1-byte length) and its nul.
    Wire& text(std::string_view text, size_t lengthSize = 4)
    {
        // The length leaves out the closing nul. With a lengthSize of 1 the padding comes to
        // nothing, as a signature needs no alignment.
        number(text.size(), lengthSize);
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        return *this;
    }
    // Overwrites four bytes already written, in the Wire's byte order, for lengths known only once
    // what follows them is there. The range is not checked, so at + 4 must not exceed size().
    void patch32(size_t at, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            m_bytes[at + i] = uint8_t(value >> (8 * (m_bigEndian ? 3 - i : i)));
    }

private:
    bool m_bigEndian { false };
    std::vector<uint8_t> m_bytes;
};

using Writer = std::function<void(Wire&)>;

// One header field: its code, then a variant of the type given.
Writer field(uint8_t code, char type, Writer value)
{
    // Captures by copy, since the writer runs long after the arguments of field() are gone. Fields
    // are structs and so start at a multiple of 8; a path field begins 01, then the signature 01
    // 'o' 00, which leaves its value at offset 4, already aligned for a string length.
    return [=](Wire& wire) {
        wire.pad(8).raw(code, 1).text(std::string(1, type), 1);
        value(wire);
    };
}

Writer textField(uint8_t code, char type, std::string text)
{
    // Type g stores its length in one byte, while s and o use four.
    return field(code, type, [=](Wire& wire) { wire.text(text, type == 'g' ? 1 : 4); });
}

Writer numberField(uint8_t code, uint32_t value)
{
    return field(code, 'u', [=](Wire& wire) { wire.number(value, 4); });
}

// The fields of a signal of the login manager with the body's signature.
std::vector<Writer> signalFields(std::string const& signature)
{
    std::vector<Writer> fields { textField(1, 'o', "/org/freedesktop/login1"),
        textField(2, 's', "org.freedesktop.login1.Manager"), textField(3, 's', "PrepareForSleep") };
    // An empty signature leaves the field out altogether instead of writing an empty one. The case
    // of a body without a signature depends on this.
    if (!signature.empty())
        fields.push_back(textField(8, 'g', signature));
    return fields;
}

// The parts of the fixed header that a case may want to break; the defaults make a valid signal. A
// mark of 0 means the mark that fits the byte order, while any other value replaces the mark alone
// and leaves the numbers in the order asked for.
struct Layout {
    uint8_t type { 4 };
    uint32_t serial { 7 };
    uint8_t version { 1 };
    char mark { 0 };
};

// A whole message: the fixed header, the fields, padding to 8 and the
// body, with the lengths of the fields and the body filled in.
std::vector<uint8_t> message(
    bool bigEndian, std::vector<Writer> const& fields, Writer const& body, Layout layout = {})
{
    Wire wire(bigEndian);
    // The fixed header takes 16 bytes: mark, type, flags and version at 0 to 3, the body length at
    // 4, the serial at 8 and the length of the fields at 12. Both lengths are written as 0 here
    // and patched below.
    wire.raw(layout.mark ? layout.mark : (bigEndian ? 'B' : 'l'), 1).raw(layout.type, 1).raw(0, 1);
    wire.raw(layout.version, 1).raw(0, 4).raw(layout.serial, 4).raw(0, 4);
    for (auto const& write : fields)
        write(wire);
    // Has to come before the padding, because the length of the fields does not count the bytes
    // that bring the header up to a multiple of 8.
    wire.patch32(12, uint32_t(wire.size() - 16));
    wire.pad(8);
    // Taken after the padding, so that the body length covers the body alone. A missing body
    // writer gives a length of 0.
    size_t bodyStart = wire.size();
    if (body)
        body(wire);
    wire.patch32(4, uint32_t(wire.size() - bodyStart));
    return wire.bytes();
}

std::vector<uint8_t> signalMessage(bool bigEndian, std::string const& signature, Writer const& body)
{
    return message(bigEndian, signalFields(signature), body);
}

ErrorOr<DBusMessage> decode(std::vector<uint8_t> const& bytes, size_t descriptors = 0)
{
    // Default-made descriptors will do, since the callers depend on how many there are and not on
    // what they refer to. The pool and the copy below end with this call, so the decoded message
    // must not point into them.
    std::deque<FileDescriptor> pool(descriptors);
    // A copy of exactly the message's size, so that the address sanitizer
    // sees any read past it.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    return DBusWire::decode(exact, pool);
}

// One broken message: a name for the test report, a builder called once for each byte order, a
// part of the error text expected, and how many descriptors arrive with the message.
struct HostileCase {
    char const* name;
    std::function<std::vector<uint8_t>(bool bigEndian)> bytes;
    char const* error;
    size_t descriptors { 0 };
};

std::string repeated(std::string_view text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// The error text shows that the decoder stopped at the rule meant, not at some other slip in the
// bytes. A new case should therefore keep the rest of its message valid and name a text that fits
// its own rule.
std::vector<HostileCase> const hostileCases = {
    { "a byte order mark that is none",
        [](bool big) { return message(big, signalFields(""), {}, { .mark = 'x' }); }, "byte order mark" },
    { "protocol version 2", [](bool big) { return message(big, signalFields(""), {}, { .version = 2 }); },
        "protocol version 2" },
    { "serial 0", [](bool big) { return message(big, signalFields(""), {}, { .serial = 0 }); },
        "serial is 0" },
    { "type 0", [](bool big) { return message(big, signalFields(""), {}, { .type = 0 }); }, "type is 0" },
    { "a body longer than the bytes",
        [](bool big) {
            auto bytes = signalMessage(big, "u", [](Wire& wire) { wire.number(1, 4); });
            // The body length sits at bytes 4 to 7, and its lowest byte is the last of them in
            // big-endian order and the first in little-endian. The body holds 4 bytes but now
            // claims 200.
            bytes[big ? 7 : 4] = 200;
            return bytes;
        },
        "gives it" },
    { "header fields longer than allowed",
        [](bool big) {
            auto bytes = signalMessage(big, "", {});
            Wire patch(big);
            // Replaces the length of the fields at offset 12 with 67108872, 8 over 64 MiB. The
            // bytes themselves stay few, so the refusal has to come from the number claimed.
            patch.raw((1u << 26) + 8, 4);
            std::copy(patch.bytes().begin(), patch.bytes().end(), bytes.begin() + 12);
            return bytes;
        },
        "more than allowed" },
    { "a message longer than allowed",
        [](bool big) {
            auto bytes = signalMessage(big, "", {});
            Wire patch(big);
            // A body of 128 MiB is as long as a whole message may be, so the header in front of it
            // takes the total over the limit.
            patch.raw(1u << 27, 4);
            std::copy(patch.bytes().begin(), patch.bytes().end(), bytes.begin() + 4);
            return bytes;
        },
        "more than allowed" },
    { "a string past the end",
        [](bool big) { return signalMessage(big, "s", [](Wire& wire) { wire.number(1000, 4).raw(0, 4); }); },
        "runs past the end" },
    { "a string without its nul",
        [](bool big) {
            // The length says 3, so the nul belongs where the 'd' stands.
            return signalMessage(big, "s",
                [](Wire& wire) { wire.number(3, 4).raw('a', 1).raw('b', 1).raw('c', 1).raw('d', 1); });
        },
        "does not end with a nul" },
    { "a string with a nul inside",
        [](bool big) {
            // The explicit count of 3 keeps the nul and the 'b'; made from the literal alone, the
            // string would end after the 'a'.
            return signalMessage(big, "s", [](Wire& wire) { wire.text(std::string("a\0b", 3)); });
        },
        "not valid UTF-8" },
    { "a string of malformed UTF-8",
        [](bool big) { return signalMessage(big, "s", [](Wire& wire) { wire.text("caf\xc3"); }); },
        "not valid UTF-8" },
    { "an object path with an empty element",
        [](bool big) { return signalMessage(big, "o", [](Wire& wire) { wire.text("/org//login1"); }); },
        "not an object path" },
    { "an object path ending in a slash",
        [](bool big) { return signalMessage(big, "o", [](Wire& wire) { wire.text("/org/"); }); },
        "not an object path" },
    { "a boolean of 2",
        [](bool big) { return signalMessage(big, "b", [](Wire& wire) { wire.number(2, 4); }); },
        "neither 0 nor 1" },
    { "padding that is not zero",
        [](bool big) {
            // The byte takes offset 0 of the body, the 0xff fill offsets 1 to 3, and the number
            // starts at 4 where it should. Only the content of the padding is wrong.
            return signalMessage(big, "yu", [](Wire& wire) { wire.raw(1, 1).pad(4, 0xff).raw(5, 4); });
        },
        "padding byte is not zero" },
    { "header padding that is not zero",
        [](bool big) {
            // A field of a code of no meaning leaves three bytes of padding
            // before the (empty) body.
            auto fields = signalFields("");
            // Code, one-type signature and value take 1 + 3 + 1 = 5 bytes from a multiple of 8,
            // hence the three bytes of padding. The decoder has to pass over the unknown code to
            // reach them.
            fields.push_back(field(10, 'y', [](Wire& wire) { wire.raw(1, 1); }));
            auto bytes = message(big, fields, {});
            // With no body, the last byte of the message is the last byte of the header's padding.
            bytes.back() = 0x01;
            return bytes;
        },
        "padding byte is not zero" },
    { "an array past the end",
        [](bool big) {
            // Claims 4000 bytes of elements where 4 follow.
            return signalMessage(big, "ai", [](Wire& wire) { wire.number(4000, 4).number(1, 4); });
        },
        "runs past the end" },
    { "an array longer than allowed",
        [](bool big) { return signalMessage(big, "ay", [](Wire& wire) { wire.number((1u << 26) + 1, 4); }); },
        "longer than allowed" },
    { "an array whose last element runs past its length",
        [](bool big) {
            // The array claims 6 bytes. Its first element uses 4 and the second would end at 8,
            // past the array but still inside the message, so checking against the end of the
            // message alone would not catch it.
            return signalMessage(big, "ai", [](Wire& wire) { wire.number(6, 4).number(1, 4).number(2, 4); });
        },
        "runs past its length" },
    { "an array without the padding before its first element",
        [](bool big) { return signalMessage(big, "ax", [](Wire& wire) { wire.number(0, 4); }); },
        "ends inside padding" },
    { "more values than allowed",
        [](bool big) {
            return signalMessage(big, "ay", [](Wire& wire) {
                // One byte element more than the limit on values. At 262145 bytes the array stays
                // far below the 64 MiB an array may have, so the count is what gets refused.
                size_t count = DBusWire::maximumValueCount + 1;
                wire.number(count, 4);
                wire.bytes().resize(wire.bytes().size() + count, 1);
            });
        },
        "more than 262144 values" },
    { "a signature of an array without its element",
        [](bool big) { return signalMessage(big, "a", [](Wire& wire) { wire.number(0, 4); }); },
        "not a type signature" },
    { "a signature of an unclosed struct", [](bool big) { return signalMessage(big, "(i", {}); },
        "not a type signature" },
    { "a signature of an empty struct", [](bool big) { return signalMessage(big, "()", {}); },
        "not a type signature" },
    { "a signature of a dict entry outside an array", [](bool big) { return signalMessage(big, "{sv}", {}); },
        "not a type signature" },
    { "a signature of a dict entry with a variant key",
        [](bool big) { return signalMessage(big, "a{vs}", {}); }, "not a type signature" },
    { "a signature of an unknown type", [](bool big) { return signalMessage(big, "z", {}); },
        "not a type signature" },
    { "a signature of 33 nested arrays",
        [](bool big) { return signalMessage(big, repeated("a", 33) + "y", {}); }, "not a type signature" },
    { "a signature of 33 nested structs",
        [](bool big) { return signalMessage(big, repeated("(", 33) + "y" + repeated(")", 33), {}); },
        "not a type signature" },
    { "a variant of two types",
        [](bool big) {
            // "ii" is a valid signature, but a variant holds exactly one complete type.
            return signalMessage(big, "v", [](Wire& wire) { wire.text("ii", 1).number(1, 4).number(2, 4); });
        },
        "not one complete type" },
    { "variants nested 65 deep",
        [](bool big) {
            return signalMessage(big, "v", [](Wire& wire) {
                // The body's own variant takes the first "v" as its signature, and each further
                // one opens another variant inside it until "y" ends the chain. Neither signatures
                // of this length nor bytes need padding, so the parts simply follow one another.
                for (int i = 0; i < 65; ++i)
                    wire.text("v", 1);
                wire.text("y", 1).raw(1, 1);
            });
        },
        "nest deeper than 64" },
    { "a file descriptor index past those that came",
        [](bool big) {
            // One descriptor came and field 9 says so, which makes 0 the one valid index; the body
            // asks for 1.
            auto fields = signalFields("h");
            fields.push_back(numberField(9, 1));
            return message(big, fields, [](Wire& wire) { wire.number(1, 4); });
        },
        "out of range", 1 },
    { "a file descriptor without any that came",
        [](bool big) { return signalMessage(big, "h", [](Wire& wire) { wire.number(0, 4); }); },
        "out of range" },
    { "more file descriptors claimed than came",
        [](bool big) {
            // Index 0 would be fine with the one descriptor that came. The count of 2 in field 9
            // is what does not agree with the pool.
            auto fields = signalFields("h");
            fields.push_back(numberField(9, 2));
            return message(big, fields, [](Wire& wire) { wire.number(0, 4); });
        },
        "says 2 file descriptors came", 1 },
    { "bytes after the arguments",
        [](bool big) { return signalMessage(big, "y", [](Wire& wire) { wire.raw(1, 1).raw(0, 1); }); },
        "after its arguments" },
    { "a body without a signature",
        [](bool big) { return signalMessage(big, "", [](Wire& wire) { wire.number(1, 4); }); },
        "no signature" },
    { "a path given as a string",
        [](bool big) {
            // The text is a good object path, but field 1 must be of type o. The other fields are
            // valid, so the type alone decides.
            return message(big,
                { textField(1, 's', "/org/freedesktop/login1"), textField(2, 's', "a.b"),
                    textField(3, 's', "M") },
                {});
        },
        "path is of type s" },
    { "a member given twice",
        [](bool big) {
            auto fields = signalFields("");
            // signalFields() has already written a field 3, and this one repeats it with another
            // valid name.
            fields.push_back(textField(3, 's', "Again"));
            return message(big, fields, {});
        },
        "member twice" },
    { "a signal without an interface",
        [](bool big) {
            // Field 2, the interface, is left out; a signal needs it along with path and member.
            return message(big, { textField(1, 'o', "/a"), textField(3, 's', "M") }, {});
        },
        "has no path, interface or member" },
    { "a reply without the serial it answers", [](bool big) { return message(big, {}, {}, { .type = 2 }); },
        "has no reply serial" },
    { "a reply to serial 0", [](bool big) { return message(big, { numberField(5, 0) }, {}, { .type = 2 }); },
        "reply serial is 0" },
    { "a member name starting with a digit",
        [](bool big) {
            return message(
                big, { textField(1, 'o', "/a"), textField(2, 's', "a.b"), textField(3, 's', "1M") }, {});
        },
        "not a valid member name" },
    { "an interface of one element",
        [](bool big) {
            return message(
                big, { textField(1, 'o', "/a"), textField(2, 's', "ab"), textField(3, 's', "M") }, {});
        },
        "not a valid interface" },
    { "a sender that is no bus name",
        [](bool big) {
            auto fields = signalFields("");
            fields.push_back(textField(7, 's', "not a name"));
            return message(big, fields, {});
        },
        "not a valid bus name" },
};

// The parameter pairs a case with the byte order, true for big-endian.
class HostileMessage : public ::testing::TestWithParam<std::tuple<HostileCase, bool>> { };

// GoogleTest takes only letters, digits and underscores in these names, so "serial 0" becomes
// "serial_0_BigEndian". Names must also be unique, so two cases must not differ in punctuation
// alone.
std::string caseName(::testing::TestParamInfo<std::tuple<HostileCase, bool>> const& info)
{
    std::string name = std::get<0>(info.param).name;
    for (auto& c : name) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char may have.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name + (std::get<1>(info.param) ? "_BigEndian" : "_LittleEndian");
}

} // namespace

TEST_P(HostileMessage, IsRefusedWithAnError)
{
    auto const& [hostile, bigEndian] = GetParam();
    auto decoded = decode(hostile.bytes(bigEndian), hostile.descriptors);
    // Stops the test here, since the checks below read an error that a decoded message would not
    // have.
    ASSERT_TRUE(decoded.isError()) << hostile.name;
    EXPECT_NE(decoded.error().message().find(hostile.error), std::string::npos) << decoded.error().text();
    EXPECT_TRUE(decoded.error().byte()) << "the error says where: " << decoded.error().text();
}

// Combine runs each case with false and true, which caseName() turns into the little-endian and
// big-endian suffixes.
INSTANTIATE_TEST_SUITE_P(DBusWire, HostileMessage,
    ::testing::Combine(::testing::ValuesIn(hostileCases), ::testing::Bool()), caseName);

TEST(DBusWire, EveryCutOfAMessageIsRefused)
{
    for (bool big : { false, true }) {
        auto whole = signalMessage(big, "ya{sv}(ib)", [](Wire& wire) {
            wire.raw(3, 1).number(0, 4);
            // The length of the array was just written as 0; its offset is kept so that it can be
            // patched once the entry is there.
            size_t lengthAt = wire.size() - 4;
            wire.pad(8);
            // Taken after the padding, which an array's length does not count. The entry then
            // takes 8 bytes for "key", 3 for the signature "u", 1 of padding and 4 for the number,
            // so the length patched in is 16.
            size_t start = wire.size();
            wire.pad(8).text("key").text("u", 1).number(42, 4);
            wire.patch32(lengthAt, uint32_t(wire.size() - start));
            wire.pad(8).number(uint32_t(-7), 4).number(1, 4);
        });
        // The whole message has to decode first, or the refusals below would prove nothing about
        // the cuts.
        ASSERT_FALSE(decode(whole).isError()) << decode(whole).error().text();
        // Goes from no bytes at all to one byte short of the whole, so cuts fall inside the fixed
        // header, the fields, the padding and the body.
        for (size_t length = 0; length < whole.size(); ++length) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(length));
            EXPECT_TRUE(decode(cut).isError()) << "cut at " << length;
        }
    }
}

TEST(DBusWire, BothByteOrdersGiveTheSameValues)
{
    // One writer serves both orders, as the Wire decides how bytes are laid out. Numbers such as
    // 0xfedc and 0x0102030405060708 read differently backwards, so a missed swap shows.
    auto body = [](Wire& wire) {
        wire.raw(0xfe, 1).number(0xfedc, 2).number(uint32_t(-123456), 4).number(0x0102030405060708, 8);
        // The double goes in as its 64-bit pattern and so follows the same byte order as the
        // integers.
        wire.number(std::bit_cast<uint64_t>(-2.5), 8).text("grüße").text("/org/a").text("a{sv}", 1);
        // The content of the variant: the signature "n", then -3 as a two-byte number.
        wire.text("n", 1).number(uint16_t(-3), 2);
    };
    auto little = decode(signalMessage(false, "yquxdsogv", body));
    auto big = decode(signalMessage(true, "yquxdsogv", body));
    ASSERT_FALSE(little.isError()) << little.error().text();
    ASSERT_FALSE(big.isError()) << big.error().text();
    std::vector<DBusValue> expected { DBusValue::byte(0xfe), DBusValue::uint16(0xfedc),
        DBusValue::uint32(uint32_t(-123456)), DBusValue::int64(0x0102030405060708), DBusValue::floating(-2.5),
        DBusValue::string("grüße"), DBusValue::objectPath("/org/a"), DBusValue::signature("a{sv}"),
        DBusValue::variant(DBusValue::int16(-3)) };
    EXPECT_EQ(little->arguments(), expected);
    EXPECT_EQ(big->arguments(), expected);
    EXPECT_EQ(big->path(), "/org/freedesktop/login1");
    EXPECT_EQ(big->interface(), "org.freedesktop.login1.Manager");
    EXPECT_EQ(big->member(), "PrepareForSleep");
    EXPECT_EQ(big->serial(), 7u);
}

TEST(DBusWire, EveryKindOfValueSurvivesEncodingAndDecoding)
{
    // Mostly the ends of each range, empty containers and nested types. The NaN passes only if
    // comparing two DBusValues treats it as equal to itself, which plain doubles do not. The
    // smallest int32 is written as a subtraction because 2147483648 does not fit an int.
    std::vector<DBusValue> const values {
        DBusValue::byte(255),
        DBusValue::boolean(true),
        DBusValue::int16(-32768),
        DBusValue::uint16(65535),
        DBusValue::int32(-2147483647 - 1),
        DBusValue::uint32(4294967295u),
        DBusValue::int64(INT64_MIN),
        DBusValue::uint64(UINT64_MAX),
        DBusValue::floating(1e300),
        DBusValue::floating(std::nan("")),
        DBusValue::floating(-0.0),
        DBusValue::string(""),
        DBusValue::string("Hello, Wörld"),
        DBusValue::string("€ \xf0\x9f\x94\x8b \xf4\x8f\xbf\xbf \xef\xbf\xbf"),
        DBusValue::objectPath("/"),
        DBusValue::objectPath("/org/freedesktop/login1"),
        DBusValue::signature("susssasa{sv}i"),
        DBusValue::unixFd(1),
        DBusValue::array("x"),
        DBusValue::array("y", { DBusValue::byte(1), DBusValue::byte(2) }),
        DBusValue::strings({ "body", "actions" }),
        DBusValue::dictionary("s", "v",
            { { DBusValue::string("urgency"), DBusValue::variant(DBusValue::byte(2)) },
                { DBusValue::string("category"), DBusValue::variant(DBusValue::string("device")) } }),
        DBusValue::structure({ DBusValue::byte(1), DBusValue::int64(-2),
            DBusValue::structure({ DBusValue::boolean(false) }) }),
        DBusValue::variant(DBusValue::variant(DBusValue::array("d", { DBusValue::floating(0.5) }))),
        DBusValue::array("a{ss}",
            { DBusValue::dictionary("s", "s", { { DBusValue::string("a"), DBusValue::string("b") } }) }),
    };
    for (auto const& value : values) {
        auto call = DBusMessage::methodCall(
            "org.example.Echo", "/org/example", "org.example.Echo", "Echo", { value });
        // Two descriptors make index 1 valid for the unixFd(1) above. They go with the other
        // values too, which keeps the count checked below the same for all.
        call.appendFileDescriptor(FileDescriptor());
        call.appendFileDescriptor(FileDescriptor());
        auto bytes = DBusWire::encode(call, 42);
        ASSERT_FALSE(bytes.isError()) << bytes.error().text();
        // The pool must hold as many descriptors as the call carries, or decoding is refused.
        auto decoded = decode(*bytes, 2);
        ASSERT_FALSE(decoded.isError()) << value.typeSignature() << ": " << decoded.error().text();
        EXPECT_EQ(decoded->arguments(), std::vector<DBusValue> { value }) << value.typeSignature();
        EXPECT_EQ(decoded->serial(), 42u);
        EXPECT_EQ(decoded->destination(), "org.example.Echo");
        EXPECT_EQ(decoded->fileDescriptorCount(), 2u);
    }
}

TEST(DBusWire, ValuesThatBreakTheRulesAreNotWritten)
{
    struct Case {
        DBusValue value;
        char const* error;
    };
    // Wraps a byte in 65 variants, one more than the 64 allowed.
    DBusValue deep = DBusValue::byte(0);
    for (int i = 0; i < 65; ++i)
        deep = DBusValue::variant(deep);
    Case const cases[] = {
        { DBusValue::objectPath("not/a/path"), "not an object path" },
        { DBusValue::signature("a"), "not a type signature" },
        { DBusValue::string(std::string("a\0b", 3)), "not valid UTF-8" },
        { DBusValue::string("overlong \xc0\xaf"), "not valid UTF-8" },
        { DBusValue::string("overlong \xe0\x80\xaf"), "not valid UTF-8" },
        { DBusValue::string("surrogate \xed\xa0\x80"), "not valid UTF-8" },
        { DBusValue::string("past U+10FFFF \xf4\x90\x80\x80"), "not valid UTF-8" },
        { DBusValue::string("cut \xe2\x82"), "not valid UTF-8" },
        { DBusValue::string("lone continuation \x80"), "not valid UTF-8" },
        { DBusValue::array("i", { DBusValue::string("x") }), "holds a value of type s" },
        { DBusValue::array("{", {}), "do not make a valid signature" },
        { DBusValue::unixFd(0), "out of range" },
        { DBusValue::dictEntry(DBusValue::string("k"), DBusValue::byte(1)), "do not make a valid signature" },
        { DBusValue::array("{vs}",
              { DBusValue::dictEntry(DBusValue::variant(DBusValue::byte(1)), DBusValue::string("s")) }),
            "do not make a valid signature" },
        { deep, "nest deeper than 64" },
    };
    for (auto const& [value, error] : cases) {
        // Carries no descriptors, unlike the calls of the test before, so even index 0 is out of
        // range here.
        auto call = DBusMessage::methodCall(
            "org.example.Echo", "/org/example", "org.example.Echo", "Echo", { value });
        auto bytes = DBusWire::encode(call, 1);
        ASSERT_TRUE(bytes.isError()) << value.typeSignature();
        EXPECT_NE(bytes.error().message().find(error), std::string::npos) << bytes.error().text();
    }
    // The header is checked as well as the arguments: first a path without its leading slash, then
    // an empty member.
    auto badPath = DBusMessage::methodCall("org.example.Echo", "nowhere", "org.example.Echo", "Echo");
    EXPECT_TRUE(DBusWire::encode(badPath, 1).isError());
    auto noMember = DBusMessage::methodCall("org.example.Echo", "/org/example", "org.example.Echo", "");
    EXPECT_TRUE(DBusWire::encode(noMember, 1).isError());
}

TEST(DBusWire, DescriptorsAreTakenFromThePoolInOrder)
{
    auto fields = signalFields("hh");
    fields.push_back(numberField(9, 2));
    // The body names the descriptors in reverse, index 1 before 0, so that an index cannot be
    // mistaken for the position of its argument.
    auto bytes = message(false, fields, [](Wire& wire) { wire.number(1, 4).number(0, 4); });
    std::deque<FileDescriptor> pool;
    // Real duplicates of standard input, so that each has a number of its own to be recognised by.
    for (int i = 0; i < 3; ++i)
        pool.emplace_back(::dup(STDIN_FILENO));
    // Noted before decoding, which moves the first two descriptors out of the pool.
    int first = pool[0].get();
    int second = pool[1].get();
    int third = pool[2].get();
    auto decoded = DBusWire::decode(bytes, pool);
    ASSERT_FALSE(decoded.isError()) << decoded.error().text();
    // The message claims two, so the third stays behind for whichever message comes next.
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.front().get(), third);
    EXPECT_EQ(decoded->arguments()[0].toUnixFdIndex(), 1u);
    auto taken = decoded->takeFileDescriptor(1);
    ASSERT_FALSE(taken.isError());
    EXPECT_EQ(taken->get(), second);
    // A descriptor can be taken once; index 2 fails because the message never had a third.
    EXPECT_TRUE(decoded->takeFileDescriptor(1).isError());
    EXPECT_TRUE(decoded->takeFileDescriptor(2).isError());
    // Taking index 1 leaves index 0 in its place.
    EXPECT_EQ(decoded->fileDescriptors()[0].get(), first);
}

TEST(DBusWire, SignaturesAndNamesFollowTheRules)
{
    for (auto valid : { "y", "a{sv}", "susssasa{sv}i", "a(yv)", "aai", "(i(s(b)))", "a{s(ii)}" })
        EXPECT_TRUE(DBusWire::isValidSignature(valid)) << valid;
    for (auto invalid : { "", "a", "(", ")", "()", "{sv}", "a{sv", "a{vs}", "a{s}", "a{sii}", "(i))", "x!" })
        EXPECT_FALSE(DBusWire::isValidSignature(invalid)) << invalid;
    // 32 nested arrays are the most allowed; the table above refuses 33.
    EXPECT_TRUE(DBusWire::isValidSignature(repeated("a", 32) + "y"));
    // Each "i" is valid, but a signature's length has to fit one byte, so 255 is the most it can
    // hold.
    EXPECT_FALSE(DBusWire::isValidSignature(repeated("i", 256)));
    EXPECT_TRUE(DBusWire::isSingleCompleteType("a{sv}"));
    // Valid as a signature, yet two types, which is the difference between the two functions.
    EXPECT_FALSE(DBusWire::isSingleCompleteType("ii"));
    // Elements may start with a digit only in unique names, those with a leading colon, so
    // "org.1freedesktop" fails below.
    EXPECT_TRUE(DBusWire::isValidBusName(":1.42"));
    EXPECT_TRUE(DBusWire::isValidBusName("org.freedesktop.login1"));
    EXPECT_FALSE(DBusWire::isValidBusName("org"));
    EXPECT_FALSE(DBusWire::isValidBusName("org.1freedesktop"));
    EXPECT_FALSE(DBusWire::isValidBusName("org..freedesktop"));
    // The root is the one path that may end in a slash.
    EXPECT_TRUE(DBusWire::isValidObjectPath("/"));
    EXPECT_FALSE(DBusWire::isValidObjectPath(""));
    EXPECT_FALSE(DBusWire::isValidObjectPath("/a-b"));
}
