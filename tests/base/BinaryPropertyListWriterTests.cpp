/*
 * Writes small binary property lists and checks them by reading them back, with the project's own
 * reader and in several tests also with libplist, so that a mistake shared by writer and reader
 * still shows. A test adds objects to a Writer, gets a Ref for each, names those Refs in later
 * collections and passes the top one to finish. The resulting bytes stay in a named variable while
 * a Reader looks at them. Scalar values travel through add on the way in and readScalar on the way
 * out, and sameScalar compares the two ends. Whole trees are compared with libplist's by
 * expectAgrees.
 */
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <platform/base/archive/BinaryPropertyListWriter.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace Base;

namespace {

using Reader = BinaryPropertyListReader;
using Writer = BinaryPropertyListWriter;
using Type = Reader::Type;
using Bytes = std::vector<uint8_t>;

// A date is a plain double inside, so it needs a type of its own: with two doubles in the variant,
// neither std::get<double> nor the dispatch in add could tell a date from a real.
struct DateValue {
    double seconds { 0 };
    bool operator==(DateValue const&) const = default;
};
// Gives UIDs their own alternative in Scalar, so that integer 1 and UID 1 stay different values.
struct UidValue {
    uint64_t value { 0 };
    bool operator==(UidValue const&) const = default;
};
using Scalar = std::variant<bool, int64_t, double, DateValue, std::string, Bytes, UidValue>;

// Chooses the writer call from the type the variant holds. The final else takes whatever is left,
// which is UidValue alone; a new alternative in Scalar needs its own branch before it.
Writer::Ref add(Writer& writer, Scalar const& value)
{
    return std::visit(
        [&](auto const& v) -> Writer::Ref {
            using T = std::decay_t<decltype(v)>;
            // The branches must be if constexpr: v.seconds and v.value exist for one type each,
            // and the discarded branches are not compiled for the others.
            if constexpr (std::is_same_v<T, bool>)
                return writer.addBoolean(v);
            else if constexpr (std::is_same_v<T, int64_t>)
                return writer.addInteger(v);
            else if constexpr (std::is_same_v<T, double>)
                return writer.addReal(v);
            else if constexpr (std::is_same_v<T, DateValue>)
                return writer.addDate(v.seconds);
            else if constexpr (std::is_same_v<T, std::string>)
                return writer.addString(v);
            else if constexpr (std::is_same_v<T, Bytes>)
                return writer.addData(v);
            else
                return writer.addUid(v.value);
        },
        value);
}

// Reals compare bit for bit so that NaN and -0.0 round-trip exactly.
bool sameScalar(Scalar const& a, Scalar const& b)
{
    // Has to come first, because the std::get calls below throw when b holds another alternative
    // than a.
    if (a.index() != b.index())
        return false;
    if (auto const* x = std::get_if<double>(&a))
        return std::bit_cast<uint64_t>(*x) == std::bit_cast<uint64_t>(std::get<double>(b));
    // The defaulted operator== of DateValue compares the doubles by value, so dates need the bit
    // comparison too.
    if (auto const* x = std::get_if<DateValue>(&a))
        return std::bit_cast<uint64_t>(x->seconds) == std::bit_cast<uint64_t>(std::get<DateValue>(b).seconds);
    return a == b;
}

// Asks every scalar accessor about ref; exactly one may answer, and it must
// agree with typeOf.
std::optional<Scalar> readScalar(Reader const& reader, Reader::Ref ref)
{
    // Collects every answer instead of stopping at the first, so that a second accessor answering
    // for the same object is noticed.
    std::vector<std::pair<Type, Scalar>> answers;
    if (auto v = reader.booleanValue(ref))
        answers.push_back({ Type::Boolean, *v });
    if (auto v = reader.integerValue(ref))
        answers.push_back({ Type::Integer, *v });
    if (auto v = reader.realValue(ref))
        answers.push_back({ Type::Real, *v });
    if (auto v = reader.dateValue(ref))
        answers.push_back({ Type::Date, DateValue { *v } });
    if (auto v = reader.stringValue(ref))
        answers.push_back({ Type::String, *v });
    if (auto v = reader.dataValue(ref))
        answers.push_back({ Type::Data, Bytes(v->begin(), v->end()) });
    if (auto v = reader.uidValue(ref))
        answers.push_back({ Type::Uid, UidValue { *v } });
    EXPECT_FALSE(reader.arrayValue(ref));
    EXPECT_FALSE(reader.dictionaryValue(ref));
    // Covers no answer as well as several. Leaving here also keeps answers[0] below from touching
    // an empty vector.
    if (answers.size() != 1) {
        ADD_FAILURE() << answers.size() << " accessors answered for ref " << ref;
        return std::nullopt;
    }
    EXPECT_EQ(reader.typeOf(ref), answers[0].first);
    return answers[0].second;
}

Reader readerFor(Bytes const& file)
{
    auto reader = Reader::create(file);
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failure the caller gets a default-constructed Reader and goes on.
    EXPECT_TRUE(reader);
    return std::move(reader).valueOr(Reader {});
}
// The reader does not own the bytes, so reading a temporary would dangle.
Reader readerFor(Bytes&&) = delete;

std::string repeated(std::string_view piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

Bytes byteRun(size_t count)
{
    // The step of 7 is odd, so the bytes run through all 256 values before they repeat: 1, 8, 15
    // and so on, with i = 37 giving 260, stored as 4. Neighbours always differ, so a lost or
    // shifted byte shows up in a comparison.
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

// plist_free releases a node with everything below it. Only a root may be held this way; the nodes
// that plist_array_get_item and plist_dict_get_item return still belong to their parent.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

Plist parseWithLibplist(Bytes const& file)
{
    // Stays null when libplist cannot parse the file. expectAgrees reports that with its first
    // assertion, and unique_ptr does not call its deleter for null.
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<char const*>(file.data()), uint32_t(file.size()), &root);
    return Plist(root);
}

// Walks our reading and libplist's side by side.
void expectAgrees(Reader const& reader, Reader::Ref ref, plist_t node)
{
    // A failed ASSERT leaves only the current call, so after a mismatch in one member the loops
    // further up still compare the remaining ones. It also catches a dictionary key that libplist
    // does not find.
    ASSERT_NE(node, nullptr);
    switch (reader.typeOf(ref)) {
    case Type::Boolean: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_BOOLEAN);
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        EXPECT_EQ(value != 0, *reader.booleanValue(ref));
        break;
    }
    case Type::Integer: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_UINT);
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist hands the integer over as unsigned. The cast brings negative values back: -300
        // arrives as 2^64 - 300 and becomes -300 again.
        EXPECT_EQ(int64_t(value), *reader.integerValue(ref));
        break;
    }
    case Type::Real: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_REAL);
        double value = 0;
        plist_get_real_val(node, &value);
        // Compares by value, which a NaN would fail even if both sides read it correctly. The
        // reals passed through here are ordinary numbers.
        EXPECT_EQ(value, *reader.realValue(ref));
        break;
    }
    case Type::Date: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_DATE);
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // libplist splits a date into whole seconds and microseconds, so anything finer is lost on
        // its side. 700000000.5 comes as 700000000 and 500000, and is put together again before
        // the comparison.
        EXPECT_NEAR(seconds + microseconds / 1e6, *reader.dateValue(ref), 1e-6);
        break;
    }
    case Type::String: {
        // libplist has a separate node type for strings used as dictionary keys, so both count as
        // a string here.
        ASSERT_TRUE(plist_get_node_type(node) == PLIST_STRING || plist_get_node_type(node) == PLIST_KEY);
        uint64_t length = 0;
        char const* text = plist_get_string_ptr(node, &length);
        // Takes the length libplist gives instead of stopping at the first nul byte.
        EXPECT_EQ(std::string(text, length), *reader.stringValue(ref));
        break;
    }
    case Type::Data: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_DATA);
        uint64_t length = 0;
        auto const* bytes = reinterpret_cast<uint8_t const*>(plist_get_data_ptr(node, &length));
        auto data = *reader.dataValue(ref);
        EXPECT_EQ(Bytes(bytes, bytes + length), Bytes(data.begin(), data.end()));
        break;
    }
    case Type::Uid: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_UID);
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        EXPECT_EQ(value, *reader.uidValue(ref));
        break;
    }
    case Type::Array: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_ARRAY);
        auto members = *reader.arrayValue(ref);
        // Must hold before the loop, which uses one index for both sides.
        ASSERT_EQ(members.count(), plist_array_get_size(node));
        for (size_t i = 0; i < members.count(); ++i)
            expectAgrees(reader, members.at(i), plist_array_get_item(node, uint32_t(i)));
        break;
    }
    case Type::Dictionary: {
        ASSERT_EQ(plist_get_node_type(node), PLIST_DICT);
        auto dictionary = *reader.dictionaryValue(ref);
        ASSERT_EQ(dictionary.count(), plist_dict_get_size(node));
        for (size_t i = 0; i < dictionary.count(); ++i) {
            // Looks each entry up by key, so the order in which libplist keeps its entries does
            // not matter. The lookup takes a C string, so keys that contain a nul byte cannot be
            // compared this way.
            auto key = reader.stringValue(dictionary.keys.at(i));
            ASSERT_TRUE(key);
            expectAgrees(reader, dictionary.values.at(i), plist_dict_get_item(node, key->c_str()));
        }
        break;
    }
    default:
        ADD_FAILURE() << "unexpected type at ref " << ref;
    }
}

// The last 32 bytes of the file are the trailer, and its byte 6 holds the width of an offset table
// entry: 32 - 6 = 26 from the end. The file must not be empty, or the index wraps around.
uint8_t trailerOffsetSize(Bytes const& file)
{
    return file[file.size() - 26];
}
// Byte 7 of the trailer, right after the offset width, holds the width of an object reference: 32
// - 7 = 25 from the end.
uint8_t trailerRefSize(Bytes const& file)
{
    return file[file.size() - 25];
}

} // namespace

TEST(BinaryPropertyListWriter, ScalarsRoundTrip)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const infinity = std::numeric_limits<double>::infinity();
    // The strings cover plain ASCII and characters of two, three and four UTF-8 bytes. The one
    // with a nul inside passes its length of 10, since construction from the literal alone would
    // stop after three characters. The UIDs sit around the points where another byte is needed:
    // 255 fits in one, 256 takes two, 70000 more than two and 2^32 more than four.
    std::vector<Scalar> const cases {
        true,
        false,
        int64_t(0),
        int64_t(42),
        int64_t(-42),
        0.0,
        -0.0,
        0.1,
        -2.5e300,
        infinity,
        nan,
        DateValue { 0 },
        DateValue { 712345678.25 },
        DateValue { -1e9 },
        std::string(),
        std::string("cell voltage"),
        std::string("caf\xC3\xA9"),
        std::string("\xE2\x82\xAC 5 \xF0\x9F\x94\x8B charged"),
        std::string("\xF0\x9F\x99\x82"),
        std::string("nul\0inside", 10),
        Bytes(),
        Bytes { 0x00, 0xFF, 0x80 },
        UidValue { 0 },
        UidValue { 255 },
        UidValue { 256 },
        UidValue { 70000 },
        UidValue { uint64_t(1) << 32 },
        UidValue { std::numeric_limits<uint64_t>::max() },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // A new writer for each case makes the value the only object in the file and the top one
        // at once.
        Writer writer;
        auto file = writer.finish(add(writer, cases[i]));
        auto reader = readerFor(file);
        ASSERT_EQ(reader.objectCount(), 1u);
        auto value = readScalar(reader, reader.topObject());
        ASSERT_TRUE(value);
        EXPECT_TRUE(sameScalar(*value, cases[i]));
    }
}

// Sizes include the marker byte. Values from 0 take 1, 2, 4 or 8 bytes read as unsigned, so 255
// needs 1 + 1 = 2 and 256 needs 1 + 2 = 3. Only the eight-byte form is signed, which is why -1
// takes 1 + 8 = 9 like the largest values.
TEST(BinaryPropertyListWriter, IntegersUseTheSmallestConventionalWidth)
{
    struct Case {
        int64_t value;
        size_t objectSize;
    };
    Case const cases[] = {
        { 0, 2 },
        { 255, 2 },
        { 256, 3 },
        { 65535, 3 },
        { 65536, 5 },
        { 0xFFFFFFFFll, 5 },
        { 0x100000000ll, 9 },
        { -1, 9 },
        { std::numeric_limits<int64_t>::min(), 9 },
        { std::numeric_limits<int64_t>::max(), 9 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        Writer writer;
        auto file = writer.finish(writer.addInteger(c.value));
        // Header, the one object, a one-byte offset table and the trailer.
        EXPECT_EQ(file.size(), 8 + c.objectSize + 1 + 32);
        EXPECT_EQ(readerFor(file).integerValue(0), c.value);
        auto plist = parseWithLibplist(file);
        uint64_t value = 0;
        plist_get_uint_val(plist.get(), &value);
        EXPECT_EQ(int64_t(value), c.value);
    }
}

// Counts of 15 and more follow the marker as an integer object; libplist reads
// the same files to show both sides of the format, not just our own pairing.
TEST(BinaryPropertyListWriter, CountsOfAnySizeRoundTrip)
{
    enum class Kind { Ascii, Utf16, Data, Array, Dictionary };
    for (auto kind : { Kind::Ascii, Kind::Utf16, Kind::Data, Kind::Array, Kind::Dictionary }) {
        // 14 is the last count that fits in the marker itself and 15 the first that does not. 255
        // is the last that a one-byte count integer can hold, and 256 the first that needs two
        // bytes.
        for (size_t count : { 0, 1, 14, 15, 16, 255, 256, 300 }) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " count " << count);
            Writer writer;
            Writer::Ref top = 0;
            std::vector<Writer::Ref> keys;
            std::vector<Writer::Ref> values;
            switch (kind) {
            case Kind::Ascii:
                top = writer.addString(std::string(count, 'v'));
                break;
            case Kind::Utf16:
                // Each of these characters is two bytes in UTF-8 but one unit in UTF-16, so the
                // stored count equals count.
                top = writer.addString(repeated("\xC3\xA9", count));
                break;
            case Kind::Data:
                top = writer.addData(byteRun(count));
                break;
            // Members are added before the collection that names them, because finish refuses a
            // reference to an object that does not exist yet when the collection is added. The
            // values are all different, so 300 members make 301 objects and need two-byte
            // references.
            case Kind::Array:
                for (size_t i = 0; i < count; ++i)
                    values.push_back(writer.addInteger(int64_t(i) * 1000));
                top = writer.addArray(values);
                break;
            case Kind::Dictionary:
                for (size_t i = 0; i < count; ++i) {
                    // The number makes each key unique; with equal keys the two sides could not
                    // agree on the number of entries. Quarters are exact in binary, so the reals
                    // compare exactly.
                    keys.push_back(writer.addString("key" + std::to_string(i)));
                    values.push_back(writer.addReal(double(i) / 4));
                }
                top = writer.addDictionary(keys, values);
                break;
            }
            auto file = writer.finish(top);
            auto reader = readerFor(file);
            auto plist = parseWithLibplist(file);
            expectAgrees(reader, reader.topObject(), plist.get());
            size_t readCount = 0;
            // The reader returns UTF-8, where 300 of the two-byte characters are 600 bytes, so the
            // size is halved to get back to the stored count.
            if (auto text = reader.stringValue(reader.topObject()))
                readCount = kind == Kind::Utf16 ? text->size() / 2 : text->size();
            else if (auto data = reader.dataValue(reader.topObject()))
                readCount = data->size();
            else if (auto array = reader.arrayValue(reader.topObject()))
                readCount = array->count();
            else if (auto dictionary = reader.dictionaryValue(reader.topObject()))
                readCount = dictionary->count();
            EXPECT_EQ(readCount, count);
        }
    }
}

TEST(BinaryPropertyListWriter, EqualScalarsAreStoredOnce)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Scalar a;
        Scalar b;
        bool same;
    };
    // Type counts as well as value: 1, 1.0, true and UID 1 must stay separate objects. Reals go by
    // their bits, so a NaN is shared with an equal NaN although it does not compare equal to
    // itself, while 0.0 and -0.0 are kept apart because sharing them would lose the sign.
    Case const cases[] = {
        { std::string("voltage"), std::string("voltage"), true },
        { std::string("\xC3\xA9t\xC3\xA9"), std::string("\xC3\xA9t\xC3\xA9"), true },
        { Bytes { 1, 2, 3 }, Bytes { 1, 2, 3 }, true },
        { int64_t(-7), int64_t(-7), true },
        { 2.5, 2.5, true },
        { nan, nan, true },
        { UidValue { 9 }, UidValue { 9 }, true },
        { int64_t(1), 1.0, false },
        { int64_t(1), true, false },
        { 1.0, DateValue { 1.0 }, false },
        { int64_t(1), UidValue { 1 }, false },
        { std::string("1"), Bytes { '1' }, false },
        { 0.0, -0.0, false },
        { true, false, false },
        { std::string("ab"), std::string("abc"), false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Writer writer;
        auto a = add(writer, cases[i].a);
        auto b = add(writer, cases[i].b);
        EXPECT_EQ(a == b, cases[i].same);
        Writer::Ref const members[] = { a, b };
        auto const file = writer.finish(writer.addArray(members));
        auto reader = readerFor(file);
        // The array is an object too: with a shared scalar there are two objects, otherwise three.
        // The array names both members in either case, so the reads below work for both.
        EXPECT_EQ(reader.objectCount(), cases[i].same ? 2u : 3u);
        auto array = *reader.arrayValue(reader.topObject());
        EXPECT_TRUE(sameScalar(*readScalar(reader, array.at(0)), cases[i].a));
        EXPECT_TRUE(sameScalar(*readScalar(reader, array.at(1)), cases[i].b));
    }
}

TEST(BinaryPropertyListWriter, UidsAreStoredOnceWheneverTheyComeBack)
{
    // A UID may first come while there are few objects and again when there
    // are many, or the other way round.
    struct Case {
        uint64_t value;
        size_t objectsBetween;
    };
    // The values lie both below and far above the number of objects present. In the case of 5000
    // with 5000 objects between, the integers run from 1000 to 5999 and so include an integer
    // 5000, which must not be taken for the UID.
    Case const cases[] = {
        { 3, 0 },
        { 3, 5000 },
        { 5000, 0 },
        { 5000, 5000 },
        { uint64_t(1) << 40, 3000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.objectsBetween);
        Writer writer;
        auto first = writer.addUid(c.value);
        std::vector<Writer::Ref> members { first };
        for (size_t i = 0; i < c.objectsBetween; ++i)
            members.push_back(writer.addInteger(int64_t(i) + 1000));
        auto second = writer.addUid(c.value);
        EXPECT_EQ(first, second);
        // The neighbouring UID has not been added before, so it must get a new ref and not be
        // mistaken for the one next to it.
        auto other = writer.addUid(c.value + 1);
        EXPECT_NE(other, first);
        members.push_back(second);
        members.push_back(other);
        auto const file = writer.finish(writer.addArray(members));
        auto reader = readerFor(file);
        // The integers, the UID, its neighbour and the array make objectsBetween + 3. The second
        // addition of the same UID adds nothing.
        EXPECT_EQ(reader.objectCount(), c.objectsBetween + 3);
        auto array = *reader.arrayValue(reader.topObject());
        EXPECT_EQ(reader.uidValue(array.at(0)), c.value);
        EXPECT_EQ(reader.uidValue(array.at(members.size() - 1)), c.value + 1);
    }
}

TEST(BinaryPropertyListWriter, UniquingShrinksTheFileButNotCollections)
{
    std::string const note(200, 'n');
    // The array has two members whichever string comes second, so the files differ by the second
    // string and its entry in the offset table.
    auto fileOf = [&](std::string const& second) {
        Writer writer;
        Writer::Ref const members[] = { writer.addString(note), writer.addString(second) };
        return writer.finish(writer.addArray(members));
    };
    // At least the 200 bytes of text must be saved. The marker, count and offset of the second
    // string come on top, hence a bound and not an exact difference.
    EXPECT_LE(fileOf(note).size() + note.size(), fileOf(std::string(200, 'm')).size());

    // Enough scalars to grow the table several times and to collide in it.
    Writer many;
    std::vector<Writer::Ref> refs;
    // Odd numbers go in as integers and even ones as decimal text, 10000 of each. The second pass
    // must get back the ref of the first for every one, so entries made before the table grew have
    // to stay findable afterwards.
    for (int64_t i = 0; i < 20000; ++i)
        refs.push_back(i % 2 ? many.addInteger(i) : many.addString(std::to_string(i)));
    for (int64_t i = 0; i < 20000; ++i)
        ASSERT_EQ(i % 2 ? many.addInteger(i) : many.addString(std::to_string(i)), refs[i]) << i;

    Writer writer;
    auto member = writer.addInteger(5);
    Writer::Ref const one[] = { member };
    auto first = writer.addArray(one);
    auto second = writer.addArray(one);
    EXPECT_NE(first, second);
}

TEST(BinaryPropertyListWriter, ReferenceAndOffsetSizesGrowWithTheFile)
{
    // 255 members and the array are 256 objects, with refs 0 to 255 in one byte; one more member
    // needs two. 65535 members still end at ref 65535, while 70000 go past two bytes and take
    // four. Offsets follow the file's length: 255 integers of two bytes already reach past 255,
    // and 65535 members fill over 190000 bytes, which needs more than two.
    struct Case {
        size_t members;
        uint8_t refSize;
        uint8_t offsetSize;
    };
    // Members 0..n-1 plus the array; integers of one to four bytes.
    Case const cases[] = { { 255, 1, 2 }, { 256, 2, 2 }, { 65535, 2, 4 }, { 70000, 4, 4 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.members);
        Writer writer;
        std::vector<Writer::Ref> members;
        for (size_t i = 0; i < c.members; ++i)
            members.push_back(writer.addInteger(int64_t(i)));
        auto file = writer.finish(writer.addArray(members));
        EXPECT_EQ(trailerRefSize(file), c.refSize);
        EXPECT_EQ(trailerOffsetSize(file), c.offsetSize);

        auto reader = readerFor(file);
        auto array = reader.arrayValue(reader.topObject());
        ASSERT_TRUE(array);
        ASSERT_EQ(array->count(), c.members);
        // ASSERT ends the test at the first wrong member instead of reporting tens of thousands of
        // them.
        for (size_t i = 0; i < c.members; ++i) {
            ASSERT_EQ(reader.integerValue(array->at(i)), int64_t(i)) << i;
        }

        auto plist = parseWithLibplist(file);
        ASSERT_EQ(plist_array_get_size(plist.get()), c.members);
        uint64_t last = 0;
        // The last member has the highest ref of all members, so it is the one that suffers first
        // if references are cut short.
        plist_get_uint_val(plist_array_get_item(plist.get(), uint32_t(c.members - 1)), &last);
        EXPECT_EQ(last, c.members - 1);
    }
}

TEST(BinaryPropertyListWriter, LibplistReadsEveryType)
{
    Writer writer;
    std::vector<Writer::Ref> keys;
    std::vector<Writer::Ref> values;
    // Keeps keys and values in step, as addDictionary pairs them by position. The value is an
    // argument, so it is already added when its key is.
    auto put = [&](std::string const& key, Writer::Ref value) {
        keys.push_back(writer.addString(key));
        values.push_back(value);
    };
    put("true", writer.addBoolean(true));
    put("false", writer.addBoolean(false));
    put("small", writer.addInteger(200));
    // Above 2^32, so it takes the eight-byte form.
    put("wide", writer.addInteger(0x123456789All));
    put("negative", writer.addInteger(-300));
    put("real", writer.addReal(3.7));
    put("date", writer.addDate(700000000.5));
    put("data", writer.addData(byteRun(40)));
    put("ascii", writer.addString(std::string(40, 'a')));
    // The last character lies outside the basic plane and takes two UTF-16 units, a surrogate
    // pair.
    put("utf16", writer.addString("na\xC3\xAFve \xF0\x9F\x94\x8B"));
    put("uid", writer.addUid(300));
    put("\xC3\xA9t\xC3\xA9", writer.addInteger(1));

    std::vector<Writer::Ref> members;
    // Twenty members but only the values 0, 1 and 2, so the array names the same objects again and
    // again. With the string after them the count is 21, too large for the marker.
    for (int i = 0; i < 20; ++i)
        members.push_back(writer.addInteger(i % 3));
    members.push_back(writer.addString("last"));
    put("array", writer.addArray(members));
    Writer::Ref const innerKey[] = { writer.addString("inner") };
    Writer::Ref const innerValue[] = { writer.addArray({}) };
    put("nested", writer.addDictionary(innerKey, innerValue));

    auto file = writer.finish(writer.addDictionary(keys, values));
    auto reader = readerFor(file);
    auto plist = parseWithLibplist(file);
    expectAgrees(reader, reader.topObject(), plist.get());
    // expectAgrees only shows that both sides see the same number of entries; this ties that
    // number to what was put in.
    EXPECT_EQ(plist_dict_get_size(plist.get()), keys.size());
}

// The calls that build a faulty object still return a Ref; the mistake comes out at finish, which
// answers with no bytes at all.
TEST(BinaryPropertyListWriter, MisuseAnswersAnEmptyFile)
{
    struct Case {
        char const* name;
        Writer::Ref (*build)(Writer&);
    };
    Case const cases[] = {
        { "no objects", [](Writer&) { return Writer::Ref(0); } },
        { "top out of range", [](Writer& w) { return w.addInteger(1) + 1; } },
        { "array naming itself",
            [](Writer& w) {
                // Nothing has been added yet, so the array itself becomes object 0 and this member
                // points back at it.
                Writer::Ref const members[] = { 0 };
                return w.addArray(members);
            } },
        { "member added later",
            [](Writer& w) {
                Writer::Ref const keys[] = { w.addString("a") };
                // Only the key exists, as object 0, so ref 5 is not there when the dictionary is
                // added.
                Writer::Ref const values[] = { 5 };
                return w.addDictionary(keys, values);
            } },
        { "dictionary with more keys than values",
            [](Writer& w) {
                Writer::Ref const keys[] = { w.addString("a"), w.addString("b") };
                Writer::Ref const values[] = { w.addInteger(1) };
                return w.addDictionary(keys, values);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer;
        auto top = c.build(writer);
        EXPECT_TRUE(writer.finish(top).empty());
        // The writer starts over cleanly.
        auto file = writer.finish(writer.addBoolean(true));
        // Ref 0 is the boolean only if the failed finish also dropped the objects added before it.
        EXPECT_EQ(readerFor(file).booleanValue(0), true);
    }
}

TEST(BinaryPropertyListWriter, IllFormedUtf8BecomesReplacementCharacters)
{
    // U+FFFD in UTF-8.
    std::string const replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
    };
    // A sequence that starts well and breaks off gives one replacement: E2 82 before x is one. A
    // byte that cannot continue what came before counts by itself. C0 cannot start a character, so
    // C0 AF gives two; ED A0 80 would be a surrogate and A0 may not follow ED, so it gives three;
    // F4 90 80 80 lies above U+10FFFF and gives four. Valid text around the damage is kept.
    Case const cases[] = {
        { "\xFF", replacement },
        { "a\xC3", "a" + replacement },
        { "\xE2\x82x\xC3\xA9", replacement + "x\xC3\xA9" },
        { "\x80\xBF", replacement + replacement },
        { "\xC0\xAF", replacement + replacement },
        { "\xED\xA0\x80", replacement + replacement + replacement },
        { "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "\xF0\x9F\x94\x8B\xF0\x9F", "\xF0\x9F\x94\x8B" + replacement },
    };
    for (auto const& c : cases) {
        // Prints the bytes escaped, so that ill-formed input stays readable in the failure
        // message.
        SCOPED_TRACE(testing::PrintToString(c.input));
        Writer writer;
        auto const file = writer.finish(writer.addString(c.input));
        auto reader = readerFor(file);
        EXPECT_EQ(reader.stringValue(0), c.expected);
    }
}
