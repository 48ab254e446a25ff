/*
 * Tests the binary property list reader against files whose expected answers are known. Some files
 * are assembled byte by byte, with helpers that then damage the trailer or an offset entry, and
 * others come from libplist or from the project's own writer. The tests compare single answers
 * with tables of cases, and several also run a general probe that checks the accessors against
 * each other for whatever bytes it is given. A reader only views the bytes it was created from, so
 * each file has to outlive its reader.
 */
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <platform/base/archive/BinaryPropertyListWriter.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Base;

namespace {

using Reader = BinaryPropertyListReader;
using Type = Reader::Type;
using Bytes = std::vector<uint8_t>;

// Fills the buffer from the last byte backwards, taking the low eight bits each time, so 0x0102 at
// size 3 becomes 00 01 02. A value too big for the size silently loses its high bytes.
Bytes bigEndian(uint64_t value, size_t size)
{
    Bytes bytes(size);
    for (size_t i = size; i > 0; --i, value >>= 8)
        bytes[i - 1] = uint8_t(value);
    return bytes;
}

// Each part is its own Bytes, so a braced list such as { 0x13 } gives literal bytes, while
// Bytes(8, 0) in parentheses gives eight zeros.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lays out objects in order after the header, then the offset table and the
// trailer, so tests can state exactly which bytes a file holds.
Bytes buildFile(
    std::vector<Bytes> const& objects, uint8_t refSize = 1, uint8_t offsetSize = 1, uint64_t top = 0)
{
    // The header takes eight bytes, so the first object starts at offset 8.
    Bytes file { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
    std::vector<uint64_t> offsets;
    for (auto const& object : objects) {
        // The offset must be recorded before the object is appended, while the file size still
        // equals the object's start.
        offsets.push_back(file.size());
        file.insert(file.end(), object.begin(), object.end());
    }
    uint64_t tableOffset = file.size();
    // Entries are cut to offsetSize bytes, so with the default of 1 every object has to start
    // below offset 256.
    for (uint64_t offset : offsets)
        file = concat({ file, bigEndian(offset, offsetSize) });
    // The trailer is 32 bytes: six zeros, the two one-byte sizes, then object count, top object
    // and table offset at eight bytes each.
    return concat({ file, Bytes(6, 0), { offsetSize, refSize }, bigEndian(objects.size(), 8),
        bigEndian(top, 8), bigEndian(tableOffset, 8) });
}

// Byte positions within the 32-byte trailer, which must match the order in which buildFile writes
// it.
enum TrailerField : size_t { OffsetSize = 6, RefSize = 7, ObjectCount = 8, TopObject = 16, TableOffset = 24 };

// Works on its own copy, so one valid file can serve many cases. The field is overwritten in
// place, one byte wide for the two sizes and eight for the rest, and the file keeps its length.
Bytes withTrailerField(Bytes file, TrailerField field, uint64_t value)
{
    size_t size = field == OffsetSize || field == RefSize ? 1 : 8;
    auto bytes = bigEndian(value, size);
    std::copy(bytes.begin(), bytes.end(), file.end() - 32 + field);
    return file;
}

// Finds the table through the file's own trailer, so that trailer must still be intact, and the
// index must be below the object count because it is not checked. The new offset is cut to the
// entry width the trailer states.
Bytes withOffsetEntry(Bytes file, size_t index, uint64_t offset)
{
    uint8_t const* trailer = file.data() + file.size() - 32;
    uint64_t tableOffset = 0;
    for (size_t i = 0; i < 8; ++i)
        tableOffset = (tableOffset << 8) | trailer[TableOffset + i];
    auto bytes = bigEndian(offset, trailer[OffsetSize]);
    std::copy(bytes.begin(), bytes.end(), file.begin() + tableOffset + index * bytes.size());
    return file;
}

// Asks every accessor about every reference, including members and
// references past the end, and checks that the answers agree with typeOf and
// stay inside the file. Run on hostile input, it is the crash and overread
// probe; under AddressSanitizer the copy into an exactly sized buffer makes
// any read past the end fatal.
void probeEverything(Bytes const& file)
{
    auto exact = std::make_unique<uint8_t[]>(file.size());
    // An empty vector may return a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!file.empty())
        std::memcpy(exact.get(), file.data(), file.size());
    std::span<uint8_t const> bytes(exact.get(), file.size());
    // Being rejected is an acceptable outcome here, so the probe just returns; only files that
    // create() accepts are examined. The exact buffer is declared before the reader and so
    // outlives it.
    auto reader = Reader::create(bytes);
    if (!reader)
        return;

    // Takes typeOf as the reference answer: an accessor should give a value exactly when the type
    // is its own. Integers are checked in one direction only, since an integer may be too wide to
    // answer.
    auto probe = [&](Reader::Ref ref) {
        SCOPED_TRACE(testing::Message() << "ref " << ref);
        Type type = reader->typeOf(ref);
        if (ref >= reader->objectCount()) {
            EXPECT_EQ(type, Type::Invalid);
        }
        EXPECT_EQ(reader->booleanValue(ref).has_value(), type == Type::Boolean);
        // A 16-byte integer with high bits set is an integer we cannot answer.
        if (reader->integerValue(ref)) {
            EXPECT_EQ(type, Type::Integer);
        }
        EXPECT_EQ(reader->realValue(ref).has_value(), type == Type::Real);
        EXPECT_EQ(reader->dateValue(ref).has_value(), type == Type::Date);
        EXPECT_EQ(reader->uidValue(ref).has_value(), type == Type::Uid);
        auto data = reader->dataValue(ref);
        EXPECT_EQ(data.has_value(), type == Type::Data);
        // Only non-empty data has its bounds checked, because the pointer of an empty span need
        // not lie inside the file.
        if (data && !data->empty()) {
            EXPECT_GE(data->data(), bytes.data());
            EXPECT_LE(data->data() + data->size(), bytes.data() + bytes.size());
        }
        auto text = reader->stringValue(ref);
        EXPECT_EQ(text.has_value(), type == Type::String);
        // A string must equal its own decoded text, while an object that is not a string must not
        // even equal the empty text.
        EXPECT_EQ(reader->stringEquals(ref, text.value_or("")), text.has_value());

        std::vector<Reader::Ref> members;
        auto array = reader->arrayValue(ref);
        // Sets are read through the array accessor too, so both types must answer here.
        EXPECT_EQ(array.has_value(), type == Type::Array || type == Type::Set);
        for (size_t i = 0; array && i < array->count(); ++i)
            members.push_back(array->at(i));
        auto dictionary = reader->dictionaryValue(ref);
        EXPECT_EQ(dictionary.has_value(), type == Type::Dictionary);
        for (size_t i = 0; dictionary && i < dictionary->count(); ++i) {
            members.push_back(dictionary->keys.at(i));
            members.push_back(dictionary->values.at(i));
            // find() answers the value of the first key equal to the text.
            if (auto key = reader->stringValue(dictionary->keys.at(i))) {
                // Damaged files can hold duplicate keys, so the expected value belongs to the
                // first match rather than to index i. The search stops at i at the latest, because
                // the text was read from that key.
                size_t first = 0;
                while (!reader->stringEquals(dictionary->keys.at(first), *key))
                    ++first;
                EXPECT_EQ(reader->find(*dictionary, *key), dictionary->values.at(first));
            }
        }
        if (dictionary) {
            // The byte 0xFF never occurs in UTF-8, so this lookup must fail in any dictionary.
            EXPECT_FALSE(reader->find(*dictionary, "\xFF no such key"));
        }
        // Members are only asked for their type and not probed recursively, so an array that holds
        // itself cannot cause an endless descent. Members within range get their full probe from
        // the loop below.
        for (auto member : members) {
            if (member >= reader->objectCount()) {
                EXPECT_EQ(reader->typeOf(member), Type::Invalid);
            }
        }
    };
    // Goes two references beyond the last object to cover the boundary, and the largest possible
    // reference follows separately.
    for (Reader::Ref ref = 0; ref < reader->objectCount() + 2; ++ref)
        probe(ref);
    probe(std::numeric_limits<Reader::Ref>::max());
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If create() fails, the
// failure is recorded and the caller continues with a default-constructed reader.
Reader readerFor(Bytes const& file)
{
    auto reader = Reader::create(file);
    EXPECT_TRUE(reader);
    return std::move(reader).valueOr(Reader {});
}
// The reader does not own the bytes, so reading a temporary would dangle.
Reader readerFor(Bytes&&) = delete;

} // namespace

TEST(BinaryPropertyListReader, ReadsEveryKindOfObject)
{
    // An optional left empty is also an expectation: the matching accessor must answer nothing.
    // Each case therefore checks that the other accessors refuse the object.
    struct Case {
        char const* name;
        Bytes object;
        Type type;
        std::optional<int64_t> integer {};
        std::optional<double> real {};
        std::optional<std::string> text {};
        std::optional<Bytes> data {};
        std::optional<uint64_t> uid {};
        // Number of elements for an array or set, and number of key and value pairs for a
        // dictionary.
        std::optional<size_t> members {};
    };
    Bytes const ffs(8, 0xFF);
    // The high half of the first byte selects the kind and the low half its size. For integers and
    // reals the size is a power of two, so 0x12 has four bytes; for a uid it is one less than the
    // byte count, so 0x82 has three. For 0x6 strings it counts UTF-16 units: 0x63 covers 0041,
    // D83D and DE42, where the last two combine into U+1F642, or F0 9F 99 82 in UTF-8. A surrogate
    // without its partner becomes U+FFFD, which is EF BF BD.
    Case const cases[] = {
        { .name = "null", .object = { 0x00 }, .type = Type::Null },
        { .name = "fill byte", .object = { 0x0F }, .type = Type::Invalid },
        { .name = "one-byte integer is unsigned",
            .object = { 0x10, 0xFF },
            .type = Type::Integer,
            .integer = 255 },
        { .name = "two-byte integer is unsigned",
            .object = { 0x11, 0xFF, 0xFE },
            .type = Type::Integer,
            .integer = 65534 },
        { .name = "four-byte integer is unsigned",
            .object = { 0x12, 0xFF, 0xFF, 0xFF, 0xFF },
            .type = Type::Integer,
            .integer = 0xFFFFFFFFll },
        { .name = "eight-byte integer is signed",
            .object = concat({ { 0x13 }, ffs }),
            .type = Type::Integer,
            .integer = -1 },
        { .name = "sixteen-byte integer answers its low half",
            .object = concat({ { 0x14 }, Bytes(8, 0), ffs }),
            .type = Type::Integer,
            .integer = int64_t(std::numeric_limits<uint64_t>::max()) },
        { .name = "sixteen-byte integer too wide to answer",
            .object = concat({ { 0x14, 0x01 }, Bytes(7, 0), ffs }),
            .type = Type::Integer },
        { .name = "thirty-two-byte integer",
            .object = concat({ { 0x15 }, Bytes(32, 0) }),
            .type = Type::Invalid },
        { .name = "four-byte real",
            .object = { 0x22, 0x3F, 0xC0, 0x00, 0x00 },
            .type = Type::Real,
            .real = 1.5 },
        { .name = "eight-byte real",
            .object = { 0x23, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18 },
            .type = Type::Real,
            .real = 3.141592653589793 },
        { .name = "two-byte real", .object = { 0x21, 0x3C, 0x00 }, .type = Type::Invalid },
        { .name = "date", .object = concat({ { 0x33, 0x41, 0xE0 }, Bytes(6, 0) }), .type = Type::Date },
        { .name = "three-byte uid",
            .object = { 0x82, 0x01, 0x02, 0x03 },
            .type = Type::Uid,
            .uid = 0x010203 },
        { .name = "uid wider than 64 bits",
            .object = concat({ { 0x88 }, Bytes(9, 1) }),
            .type = Type::Invalid },
        { .name = "data", .object = { 0x42, 0xAA, 0xBB }, .type = Type::Data, .data = Bytes { 0xAA, 0xBB } },
        { .name = "empty data", .object = { 0x40 }, .type = Type::Data, .data = Bytes {} },
        { .name = "ASCII string", .object = { 0x53, 'a', 'b', 'c' }, .type = Type::String, .text = "abc" },
        { .name = "UTF-16 string with a surrogate pair",
            .object = { 0x63, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x42 },
            .type = Type::String,
            .text = "A\xF0\x9F\x99\x82" },
        { .name = "high surrogate at the end",
            .object = { 0x62, 0x00, 0x41, 0xD8, 0x3D },
            .type = Type::String,
            .text = "A\xEF\xBF\xBD" },
        { .name = "low surrogate alone",
            .object = { 0x62, 0xDE, 0x42, 0x00, 0x41 },
            .type = Type::String,
            .text = "\xEF\xBF\xBD"
                    "A" },
        { .name = "surrogates in the wrong order",
            .object = { 0x62, 0xDE, 0x42, 0xD8, 0x3D },
            .type = Type::String,
            .text = "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { .name = "high surrogate before a letter",
            .object = { 0x62, 0xD8, 0x3D, 0x00, 0x41 },
            .type = Type::String,
            .text = "\xEF\xBF\xBD"
                    "A" },
        { .name = "high surrogate before U+E000",
            .object = { 0x62, 0xD8, 0x3D, 0xE0, 0x00 },
            .type = Type::String,
            .text = "\xEF\xBF\xBD\xEE\x80\x80" },
        { .name = "array", .object = { 0xA2, 0x01, 0x02 }, .type = Type::Array, .members = 2 },
        { .name = "set", .object = { 0xC2, 0x01, 0x02 }, .type = Type::Set, .members = 2 },
        { .name = "dictionary", .object = { 0xD1, 0x02, 0x01 }, .type = Type::Dictionary, .members = 1 },
        { .name = "unused marker 0x7", .object = { 0x71, 'a' }, .type = Type::Invalid },
        { .name = "unused marker 0xF", .object = { 0xF0 }, .type = Type::Invalid },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The object under test is number 0 and also the top object. Number 1 is the integer 7 and
        // number 2 the string "k", which the container cases refer to.
        auto file = buildFile({ c.object, { 0x10, 0x07 }, { 0x51, 'k' } });
        auto reader = readerFor(file);
        EXPECT_EQ(reader.typeOf(0), c.type);
        EXPECT_EQ(reader.integerValue(0), c.integer);
        EXPECT_EQ(reader.realValue(0), c.real);
        EXPECT_EQ(reader.stringValue(0), c.text);
        EXPECT_EQ(reader.uidValue(0), c.uid);
        auto data = reader.dataValue(0);
        // Copies the bytes into an optional so that empty data and no data remain different
        // answers.
        EXPECT_EQ(data ? std::optional<Bytes>(Bytes(data->begin(), data->end())) : std::nullopt, c.data);
        auto array = reader.arrayValue(0);
        auto dictionary = reader.dictionaryValue(0);
        EXPECT_EQ(array      ? std::optional(array->count())
                : dictionary ? std::optional(dictionary->count())
                             : std::nullopt,
            c.members);
        // The bytes 41 E0 followed by six zeros are the double 2 to the power 31, which is
        // 2147483648.
        if (c.type == Type::Date) {
            EXPECT_EQ(reader.dateValue(0), 2147483648.0);
        }
        if (array) {
            EXPECT_EQ(reader.integerValue(array->at(0)), 7);
        }
        // Key references come before value references, so D1 02 01 maps object 2, "k", to object
        // 1, the integer 7.
        if (dictionary) {
            EXPECT_EQ(reader.integerValue(*reader.find(*dictionary, "k")), 7);
        }
        probeEverything(file);
    }
}

// Offset and reference sizes other than 1, 2, 4 and 8 are legal and must be
// read at their stated width.
TEST(BinaryPropertyListReader, ReadsAnyOffsetAndReferenceSize)
{
    struct Case {
        uint8_t offsetSize;
        uint8_t refSize;
    };
    // Mixes odd widths and pairs that differ, so a reader that rounds a width up or confuses the
    // two sizes gives wrong answers.
    Case const cases[] = { { 1, 1 }, { 2, 3 }, { 3, 5 }, { 5, 2 }, { 7, 1 }, { 8, 8 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets " << int(c.offsetSize) << " refs " << int(c.refSize));
        auto ref = [&](uint64_t value) { return bigEndian(value, c.refSize); };
        // Object 4 is the top dictionary. It maps "k" to object 0, the integer 7, and the UTF-16
        // key U+00E9 to object 1, an array that lists object 0 twice.
        auto file = buildFile(
            {
                { 0x10, 0x07 },
                concat({ { 0xA2 }, ref(0), ref(0) }),
                { 0x51, 'k' },
                { 0x61, 0x00, 0xE9 },
                concat({ { 0xD2 }, ref(2), ref(3), ref(0), ref(1) }),
            },
            c.refSize, c.offsetSize, 4);
        auto reader = readerFor(file);
        ASSERT_EQ(reader.objectCount(), 5u);
        ASSERT_EQ(reader.topObject(), 4u);
        auto dictionary = reader.dictionaryValue(4);
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(reader.integerValue(*reader.find(*dictionary, "k")), 7);
        // The key is stored as the UTF-16 unit 00E9 but looked up by its UTF-8 bytes C3 A9, so
        // find() has to match across encodings.
        auto array = reader.arrayValue(*reader.find(*dictionary, "\xC3\xA9"));
        ASSERT_TRUE(array);
        ASSERT_EQ(array->count(), 2u);
        EXPECT_EQ(reader.integerValue(array->at(1)), 7);
        // An index past the end yields the largest reference, which names no object, so using it
        // further gives no answer.
        EXPECT_EQ(array->at(2), std::numeric_limits<Reader::Ref>::max());
    }
}

TEST(BinaryPropertyListReader, ReadsFilesWrittenByLibplist)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "count", plist_new_uint(300));
    // The cast turns -5 into 2 to the power 64 minus 5, and the reader is expected to give back
    // -5.
    plist_dict_set_item(root, "negative", plist_new_uint(uint64_t(-5)));
    // 1.5 fits a four-byte real exactly and 0.1 does not, so lost precision would show in the
    // second value.
    plist_dict_set_item(root, "ratio", plist_new_real(1.5));
    plist_dict_set_item(root, "precise", plist_new_real(0.1));
    // The second argument is in microseconds, so the expected date is 600000000.25.
    plist_dict_set_item(root, "date", plist_new_date(600000000, 250000));
    plist_dict_set_item(root, "charged", plist_new_bool(1));
    plist_dict_set_item(root, "uid", plist_new_uid(77));
    // Twenty bytes are more than the low half of the first byte can count, so the length needs an
    // extended count. The list of twenty strings below does too.
    Bytes blob(20);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(200 + i);
    plist_dict_set_item(
        root, "blob", plist_new_data(reinterpret_cast<char const*>(blob.data()), blob.size()));
    plist_dict_set_item(root, "label", plist_new_string("Zelle \xF0\x9F\x94\x8B"));
    plist_dict_set_item(root, "temp\xC3\xA9rature", plist_new_uint(21));
    plist_t list = plist_new_array();
    for (int i = 0; i < 20; ++i)
        plist_array_append_item(list, plist_new_string(("item" + std::to_string(i)).c_str()));
    plist_dict_set_item(root, "list", list);
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    // The containers own the items that were added to them, so freeing the root frees the whole
    // tree.
    plist_free(root);
    // Copies the output so that libplist's buffer can be released before the reader is used.
    Bytes file(binary, binary + length);
    plist_to_bin_free(binary);

    auto reader = readerFor(file);
    auto dictionary = reader.dictionaryValue(reader.topObject());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->count(), 11u);
    // A missing key is reported by name and replaced with the largest reference. The accessors
    // then answer nothing, and no empty optional is dereferenced.
    auto value = [&](char const* key) {
        auto ref = reader.find(*dictionary, key);
        EXPECT_TRUE(ref) << key;
        return ref.value_or(std::numeric_limits<Reader::Ref>::max());
    };
    EXPECT_EQ(reader.integerValue(value("count")), 300);
    EXPECT_EQ(reader.integerValue(value("negative")), -5);
    EXPECT_EQ(reader.realValue(value("ratio")), 1.5);
    EXPECT_EQ(reader.realValue(value("precise")), 0.1);
    EXPECT_EQ(reader.dateValue(value("date")), 600000000.25);
    EXPECT_EQ(reader.booleanValue(value("charged")), true);
    EXPECT_EQ(reader.uidValue(value("uid")), 77u);
    auto data = reader.dataValue(value("blob"));
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data->begin(), data->end()), blob);
    EXPECT_EQ(reader.stringValue(value("label")), "Zelle \xF0\x9F\x94\x8B");
    EXPECT_EQ(reader.integerValue(value("temp\xC3\xA9rature")), 21);
    auto items = reader.arrayValue(value("list"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->count(), 20u);
    EXPECT_TRUE(reader.stringEquals(items->at(19), "item19"));
    probeEverything(file);
}

TEST(BinaryPropertyListReader, FindComparesKeysInPlace)
{
    BinaryPropertyListWriter writer;
    // The last key is an integer, which find() must pass over: looking up "5" is expected to find
    // nothing.
    std::vector<BinaryPropertyListWriter::Ref> keys {
        writer.addString("a"),
        writer.addString("ab"),
        writer.addString("\xC3\xA9"),
        writer.addString("\xF0\x9F\x99\x82"),
        writer.addString("na\xC3\xAFve"),
        writer.addInteger(5),
    };
    std::vector<BinaryPropertyListWriter::Ref> values;
    // Values run from 101 to 106 in key order, so the number returned shows which key matched.
    for (int i = 1; i <= int(keys.size()); ++i)
        values.push_back(writer.addInteger(100 + i));
    auto const file = writer.finish(writer.addDictionary(keys, values));
    auto reader = readerFor(file);
    auto dictionary = *reader.dictionaryValue(reader.topObject());

    struct Case {
        std::string key;
        std::optional<int64_t> value;
    };
    // The misses are close to real keys: a longer or shorter text, a different last byte such as
    // C3 A8 against C3 A9, the plain letter for an accented one, and U+FFFD, which a faulty decode
    // might produce.
    Case const cases[] = {
        { "a", 101 },
        { "ab", 102 },
        { "\xC3\xA9", 103 },
        { "\xF0\x9F\x99\x82", 104 },
        { "na\xC3\xAFve", 105 },
        { "", std::nullopt },
        { "b", std::nullopt },
        { "abc", std::nullopt },
        { "e", std::nullopt },
        { "\xC3\xA8", std::nullopt },
        { "\xEF\xBF\xBD", std::nullopt },
        { "\xF0\x9F\x99\x83", std::nullopt },
        { "naive", std::nullopt },
        { "na\xC3\xAFv", std::nullopt },
        { "na\xC3\xAFvee", std::nullopt },
        { "5", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        auto ref = reader.find(dictionary, c.key);
        EXPECT_EQ(ref ? reader.integerValue(*ref) : std::nullopt, c.value);
    }
}

TEST(BinaryPropertyListReader, RejectsOrContainsHostileFiles)
{
    // A two-object file: an array holding the string "k".
    auto const valid = buildFile({ { 0xA1, 0x01 }, { 0x51, 'k' } });
    // Steps back over the 32-byte trailer and two one-byte entries. The file has 46 bytes, so the
    // table starts at 12 and the trailer at 14.
    auto const tableOffset = valid.size() - 32 - 2;
    auto const ffs = Bytes(8, 0xFF);
    struct Case {
        char const* name;
        Bytes file;
        // The top object's type, or nothing when create() must fail.
        std::optional<Type> top;
    };
    // Damage to the header, trailer or table position makes create() fail, while a damaged object
    // only turns Invalid when asked for. Objects must end before the offset table, not merely
    // inside the file: with A5 at offset 8, five references would reach offset 14, but the table
    // starts at 12. References out of range leave the container's own type intact, since they only
    // matter once followed.
    Case const cases[] = {
        { "valid", valid, Type::Array },
        { "empty", {}, std::nullopt },
        { "header only", { 'b', 'p', 'l', 'i', 's', 't', '0', '0' }, std::nullopt },
        { "wrong magic",
            [&] {
                // Changes a copy, because the other cases still need the valid file.
                auto f = valid;
                f[7] = '1';
                return f;
            }(),
            std::nullopt },
        { "trailer cut short", Bytes(valid.begin(), valid.end() - 8), std::nullopt },
        { "offset table after the trailer start", withTrailerField(valid, TableOffset, valid.size() - 31),
            std::nullopt },
        { "offset table inside the header", withTrailerField(valid, TableOffset, 4), std::nullopt },
        { "offset table runs into the trailer", withTrailerField(valid, ObjectCount, 3), std::nullopt },
        { "offset table offset huge", withTrailerField(valid, TableOffset, ~0ull), std::nullopt },
        { "offset size 0", withTrailerField(valid, OffsetSize, 0), std::nullopt },
        { "offset size 9", withTrailerField(valid, OffsetSize, 9), std::nullopt },
        { "ref size 0", withTrailerField(valid, RefSize, 0), std::nullopt },
        { "ref size 9", withTrailerField(valid, RefSize, 9), std::nullopt },
        { "no objects", withTrailerField(valid, ObjectCount, 0), std::nullopt },
        { "object count huge", withTrailerField(valid, ObjectCount, 1ull << 63), std::nullopt },
        { "top equals count", withTrailerField(valid, TopObject, 2), std::nullopt },
        { "top huge", withTrailerField(valid, TopObject, ~0ull), std::nullopt },
        { "object inside the header", withOffsetEntry(valid, 0, 3), Type::Invalid },
        { "object inside the offset table", withOffsetEntry(valid, 0, tableOffset), Type::Invalid },
        { "object inside the trailer", withOffsetEntry(valid, 0, valid.size() - 10), Type::Invalid },
        { "array count past the end", buildFile({ { 0xA5, 0x01 }, { 0x51, 'k' } }), Type::Invalid },
        { "extended count past the end", buildFile({ { 0x5F, 0x10, 0x40, 'a', 'b' } }), Type::Invalid },
        { "extended count not an integer", buildFile({ concat({ { 0x5F, 0x23 }, Bytes(8, 0) }) }),
            Type::Invalid },
        { "extended count of sixteen bytes",
            buildFile({ concat({ { 0x4F, 0x14 }, Bytes(15, 0), { 0x01, 'x' } }) }), Type::Invalid },
        { "extended count cut off", buildFile({ { 0xAF, 0x12, 0x00 } }), Type::Invalid },
        { "extended count one byte short", buildFile({ { 0x5F, 0x11, 0x00 } }), Type::Invalid },
        { "extended count marker cut off", buildFile({ { 0xAF } }), Type::Invalid },
        { "extended count huge", buildFile({ concat({ { 0xAF, 0x13 }, ffs, { 0x00 } }) }), Type::Invalid },
        // 2^60 entries of two eight-byte refs would wrap to zero bytes if multiplied.
        { "dictionary count that wraps", buildFile({ concat({ { 0xDF, 0x13, 0x10 }, Bytes(7, 0) }) }, 8),
            Type::Invalid },
        { "UTF-16 string cut mid-unit", buildFile({ { 0x62, 0x00, 0x41, 0x00 } }), Type::Invalid },
        { "integer cut off", buildFile({ { 0x13, 0x00, 0x01 } }), Type::Invalid },
        { "real cut off", buildFile({ { 0x22, 0x3F, 0xC0 } }), Type::Invalid },
        { "date cut off", buildFile({ { 0x33, 0x00 } }), Type::Invalid },
        { "uid cut off", buildFile({ { 0x83, 0x00 } }), Type::Invalid },
        { "dictionary keys out of range", buildFile({ { 0xD1, 0x05, 0x01 }, { 0x51, 'k' } }),
            Type::Dictionary },
        { "dictionary values out of range", buildFile({ { 0xD1, 0x01, 0xFF }, { 0x51, 'k' } }),
            Type::Dictionary },
        { "array holding itself", buildFile({ { 0xA2, 0x00, 0x00 } }), Type::Array },
        { "objects overlapping", withOffsetEntry(valid, 1, 9), Type::Array },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader::create(c.file);
        // Has to be an ASSERT: the line that dereferences c.top relies on it being set whenever a
        // reader exists.
        ASSERT_EQ(!reader.isError(), c.top.has_value());
        if (reader) {
            EXPECT_EQ(reader->typeOf(reader->topObject()), *c.top);
        }
        probeEverything(c.file);
    }
}

// Every single-byte corruption and every truncation of a file holding all
// kinds of objects must be rejected or read consistently, never read past the
// end.
TEST(BinaryPropertyListReader, SurvivesEveryByteCorruption)
{
    BinaryPropertyListWriter writer;
    std::vector<BinaryPropertyListWriter::Ref> keys;
    std::vector<BinaryPropertyListWriter::Ref> values;
    // Adds to both lists together, so that a key and its value share the same index when the
    // dictionary is written.
    auto put = [&](char const* key, BinaryPropertyListWriter::Ref value) {
        keys.push_back(writer.addString(key));
        values.push_back(value);
    };
    put("b", writer.addBoolean(true));
    put("i", writer.addInteger(-2));
    put("r", writer.addReal(0.5));
    put("d", writer.addDate(1.0));
    put("s", writer.addString("volts"));
    put("\xC3\xA9", writer.addString("\xF0\x9F\x94\x8B"));
    uint8_t const blob[] = { 1, 2, 3 };
    put("x", writer.addData(blob));
    put("u", writer.addUid(4));
    // The integer is added once and referenced sixteen times, which is enough elements to need an
    // extended count.
    std::vector<BinaryPropertyListWriter::Ref> members(16, writer.addInteger(1000));
    put("a", writer.addArray(members));
    auto const file = writer.finish(writer.addDictionary(keys, values));
    // If the undamaged file were rejected, the probes below could return early and the test would
    // pass without examining much.
    ASSERT_TRUE(Reader::create(file));

    for (size_t position = 0; position < file.size(); ++position) {
        SCOPED_TRACE(testing::Message() << "byte " << position);
        // Tries fixed extremes as well as flips of the lowest and highest bit, which shift a size
        // or reference by one or change the kind in a marker.
        for (uint8_t value : { 0x00, 0x0F, 0x7F, 0xFF, file[position] ^ 0x01, file[position] ^ 0x80 }) {
            auto corrupted = file;
            corrupted[position] = value;
            probeEverything(corrupted);
        }
        // Covers each shorter length, from the empty file at position 0 to one byte less than the
        // whole.
        probeEverything(Bytes(file.begin(), file.begin() + position));
    }
}
