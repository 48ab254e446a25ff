/*
 * Checks KeyedArchiver and KeyedUnarchiver from three sides: objects are archived and decoded
 * again, the bytes are walked with BinaryPropertyListReader, and hand-made or damaged archives are
 * given to the unarchiver. The record classes encode themselves through encodeWithCoder, and
 * testClasses registers those that may be decoded, so that the unarchiver can find them by name.
 * Builders such as readings and oddValues make larger graphs, whose archives a Python script
 * digests for comparison with fixed digests. Those builders must therefore stay deterministic: a
 * changed key, value or order changes the bytes.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <bit>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <platform/base/Array.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Data.h>
#include <platform/base/Date.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/TimeZone.h>
#include <platform/base/archive/BinaryPropertyListReader.h>
#include <platform/base/archive/BinaryPropertyListWriter.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Base;

namespace {

// A small archivable record with every kind of key, and a link to another
// record so that shared references and cycles can be built.
class Sample final : public Object {
    QUORVEL_CLASS(Sample, Object)

public:
    Sample() = default;
    // Members are initialized in the order they are declared, so the keys are read in the order
    // encodeWithCoder writes them. The key strings must match the ones there. The link is asked
    // for as a Sample, so an object of another kind leaves it empty, while the payload takes any
    // Object.
    explicit Sample(KeyedUnarchiver& coder)
        : small(coder.decodeInt32ForKey("small"))
        , large(coder.decodeInt64ForKey("large"))
        , flag(coder.decodeBoolForKey("flag"))
        , real(coder.decodeDoubleForKey("real"))
        , payload(coder.decodeObjectForKey("payload"))
        , link(coder.decodeObjectOfClassForKey<Sample>("link"))
    { }

    // The linked-pair digest covers the bytes written here, so renaming a key or changing the
    // order of the two objects asks for new digests. Null pointers are encoded too: an absent link
    // still has its key, pointing at UID 0.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt32(small, "small");
        coder.encodeInt64(large, "large");
        coder.encodeBool(flag, "flag");
        coder.encodeDouble(real, "real");
        coder.encodeObject(payload, "payload");
        coder.encodeObject(link, "link");
    }

    int32_t small { 0 };
    int64_t large { 0 };
    bool flag { false };
    double real { 0 };
    std::shared_ptr<Object> payload;
    // Owning, so a cycle of links keeps its samples alive until one of the links is cleared.
    std::shared_ptr<Sample> link;
};

// Archives know this class as TestSample, not by its C++ name; the hand-made archives below must
// use that same string.
QUORVEL_DEFINE_CLASS(Sample, "TestSample", Decoded)

std::shared_ptr<Object> roundTrip(Object const* root)
{
    // Takes a raw pointer and does not own the root, so a caller may pass an object on the stack,
    // as the Renamer test does.
    auto bytes = KeyedArchiver::archivedDataWithRootObject(root);
    return KeyedUnarchiver::unarchiveObjectWithData(bytes);
}

// Holds one or more values of each basic kind. The damage test decodes this archive once for each
// of its bytes, so a large value added here makes that test slower by more than its own size.
std::shared_ptr<Dictionary> everyValueKind()
{
    auto dictionary = Dictionary::create();
    dictionary->setObject(String::create("Europe"), "ascii");
    // The escaped bytes are one four-byte UTF-8 character, more than a single UTF-16 unit can
    // hold, so the text also exercises surrogate pairs.
    dictionary->setObject(String::create("Grüße \xF0\x9F\x94\x8B"), "unicode");
    dictionary->setObject(Number::create(int64_t(-1)), "minus one");
    // Two to the fortieth does not fit in 32 bits, so a path that narrows the number anywhere
    // would lose it.
    dictionary->setObject(Number::create(int64_t(1) << 40), "large");
    dictionary->setObject(Number::create(2.5), "real");
    dictionary->setObject(Number::createBoolean(true), "yes");
    // The length is given because the first byte is zero: taken as a C string, the literal would
    // end at once and the data would be empty.
    dictionary->setObject(Data::fromString(std::string("\0\1\2", 3)), "data");
    dictionary->setObject(Array::create({ String::create("a"), Number::create(int64_t(7)) }), "array");
    dictionary->setObject(std::make_shared<Date>(1234.5), "date");
    dictionary->setObject(
        std::make_shared<CalendarDate>(203'300'000.0, TimeZone::named("Europe/Berlin")), "calendar date");
    return dictionary;
}

} // namespace

TEST(KeyedArchiver, ValuesOfEveryKindReadBackEqual)
{
    auto original = everyValueKind();
    auto decoded = std::dynamic_pointer_cast<Dictionary>(roundTrip(original.get()));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*original));
    // The dictionary was made without naming a mutability, and it reads back under the platform's
    // name for the mutable class, not under the C++ name.
    EXPECT_EQ(decoded->className(), "NSMutableDictionary");

    auto date = decoded->objectForKey<CalendarDate>("calendar date");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeZone()->name(), "Europe/Berlin");
    EXPECT_EQ(date->calendarFormat(), CalendarDate::defaultFormat);
    // The kinds are checked on their own, so a Boolean that came back as the integer 1 fails here
    // whatever isEqual makes of the two.
    EXPECT_EQ(decoded->objectForKey<Number>("yes")->kind(), Number::Kind::Boolean);
    EXPECT_EQ(decoded->objectForKey<Number>("real")->kind(), Number::Kind::Real);
}

TEST(KeyedArchiver, RecordKeysAndSharedReferencesSurvive)
{
    auto shared = String::create("shared text");
    auto first = std::make_shared<Sample>();
    first->small = -7;
    first->large = int64_t(1) << 50;
    first->flag = true;
    // Minus one eighth is exact in binary, so it can be compared below without a tolerance.
    first->real = -0.125;
    first->payload = shared;
    // The second sample reaches the first by two routes, one through the untyped payload and one
    // through the typed link. Both must lead to a single decoded object, which the last check
    // proves by comparing addresses.
    auto second = std::make_shared<Sample>();
    second->payload = first;
    second->link = first;

    auto decoded = std::dynamic_pointer_cast<Sample>(roundTrip(second.get()));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->link);
    EXPECT_EQ(decoded->link->small, -7);
    EXPECT_EQ(decoded->link->large, int64_t(1) << 50);
    EXPECT_TRUE(decoded->link->flag);
    EXPECT_EQ(decoded->link->real, -0.125);
    EXPECT_EQ(std::dynamic_pointer_cast<String>(decoded->link->payload)->text(), "shared text");
    // One object archived once is one object again.
    EXPECT_EQ(decoded->payload.get(), decoded->link.get());
}

TEST(KeyedArchiver, ArchiveHasThePlatformLayout)
{
    auto sample = std::make_shared<Sample>();
    sample->payload = Array::create({ String::create("x") }, Mutability::Immutable);
    auto bytes = KeyedArchiver::archivedDataWithRootObject(sample.get());
    // The bytes are read without the unarchiver, so a mistake that archiver and unarchiver share
    // cannot hide. The walk goes from the top dictionary through $top to the root's UID, uses that
    // as an index into $objects, and goes on the same way from the object to its class
    // description.
    auto reader = BinaryPropertyListReader::create(bytes);
    ASSERT_TRUE(reader);
    auto root = reader->dictionaryValue(reader->topObject());
    ASSERT_TRUE(root);
    EXPECT_TRUE(reader->stringEquals(*reader->find(*root, "$archiver"), "NSKeyedArchiver"));
    EXPECT_EQ(reader->integerValue(*reader->find(*root, "$version")), 100000);
    auto objects = reader->arrayValue(*reader->find(*root, "$objects"));
    ASSERT_TRUE(objects);
    EXPECT_TRUE(reader->stringEquals(objects->at(0), "$null"));
    auto top = reader->dictionaryValue(*reader->find(*root, "$top"));
    // The root is stored as a UID, a position in $objects, and not as the object itself.
    auto rootUid = reader->uidValue(*reader->find(*top, "root"));
    ASSERT_TRUE(rootUid);
    auto object = reader->dictionaryValue(objects->at(*rootUid));
    ASSERT_TRUE(object);
    // A missing object is UID 0.
    EXPECT_EQ(reader->uidValue(*reader->find(*object, "link")), 0u);
    auto classDescription
        = reader->dictionaryValue(objects->at(*reader->uidValue(*reader->find(*object, "$class"))));
    EXPECT_TRUE(reader->stringEquals(*reader->find(*classDescription, "$classname"), "TestSample"));
    auto chain = reader->arrayValue(*reader->find(*classDescription, "$classes"));
    // The chain names the class and then its superclass: TestSample, followed by Object under its
    // platform name NSObject.
    ASSERT_EQ(chain->count(), 2u);
    EXPECT_TRUE(reader->stringEquals(chain->at(1), "NSObject"));
}

// An object of one of many classes, more than the archiver keeps at hand,
// holding a date and a dictionary, which the archiver tells apart by kind.
class OneOfMany final : public Object {
public:
    // Must stay larger than the archiver's table of classes, or the test no longer reaches past
    // that table.
    static constexpr size_t classCount = 80;
    // The index must be below classCount. The list is built on the first call and never freed or
    // changed afterwards, so the references handed out stay valid for the rest of the program.
    static ClassInfo const& infoAt(size_t index)
    {
        static auto const* infos = [] {
            static std::vector<std::string> names;
            auto* list = new std::vector<ClassInfo>;
            for (size_t i = 0; i < classCount; ++i)
                names.push_back("TestMany" + std::to_string(i));
            // The infos are made in a second loop, once the vector of names has stopped growing.
            // Growth moves the strings, and an info that refers to its name's characters would be
            // left pointing at the old place.
            for (auto const& name : names)
                list->push_back({ name, &Object::staticClassInfo(), nullptr });
            return list;
        }();
        return (*infos)[index];
    }

    explicit OneOfMany(size_t index)
        : m_index(index)
    { }
    // One C++ type answers with a different description for each index, which gives 80 archive
    // classes without 80 types.
    ClassInfo const& classInfo() const override { return infoAt(m_index); }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(m_date.get(), "date");
        coder.encodeObject(m_values.get(), "values");
    }

private:
    size_t m_index { 0 };
    // Relies on m_index being declared first, since members are initialized in declaration order:
    // placed above it, this initializer would read an index not yet set. The time equals the
    // index, so the test can tell whose date it has found.
    std::shared_ptr<CalendarDate> m_date
        = std::make_shared<CalendarDate>(double(m_index), TimeZone::named("Europe/Berlin"));
    std::shared_ptr<Dictionary> m_values = Dictionary::create();
};

// Objects of more classes than the archiver's table of classes holds, in
// turn: each still names its own class, and its date and dictionary are
// still written as a date and a dictionary.
TEST(KeyedArchiver, ObjectsOfManyClassesEachNameTheirOwn)
{
    std::vector<std::shared_ptr<Object>> objects;
    // Three rounds of 80 make 240 objects, and a class returns only after all the others have been
    // met. The position gives the class back: member 85 is in the second round, and 85 % 80 makes
    // it TestMany5.
    for (size_t round = 0; round < 3; ++round) {
        for (size_t i = 0; i < OneOfMany::classCount; ++i)
            objects.push_back(std::make_shared<OneOfMany>(i));
    }
    auto list = Array::create(objects);
    auto bytes = KeyedArchiver::archivedDataWithRootObject(list.get());
    auto reader = BinaryPropertyListReader::create(bytes);
    ASSERT_TRUE(reader);
    auto root = reader->dictionaryValue(reader->topObject());
    ASSERT_TRUE(root);
    auto all = reader->arrayValue(*reader->find(*root, "$objects"));
    ASSERT_TRUE(all);
    // Follows a UID to the dictionary it names in $objects. It gives nothing when the value is not
    // a UID, which lets the callers assert instead of reading a wrong object.
    auto objectAt = [&](BinaryPropertyListReader::Ref uidValue) {
        auto uid = reader->uidValue(uidValue);
        return uid ? reader->dictionaryValue(all->at(*uid)) : std::nullopt;
    };
    // Goes from an object through its $class UID to the name in the description. A missing
    // description or name becomes a text no class has, so the comparison fails with something
    // readable.
    auto classNameOf = [&](auto const& object) {
        auto description = objectAt(*reader->find(object, "$class"));
        auto name
            = description ? reader->stringValue(*reader->find(*description, "$classname")) : std::nullopt;
        return name ? std::string(*name) : std::string("<none>");
    };
    auto top = reader->dictionaryValue(*reader->find(*root, "$top"));
    auto array = objectAt(*reader->find(*top, "root"));
    ASSERT_TRUE(array);
    auto members = reader->arrayValue(*reader->find(*array, "NS.objects"));
    ASSERT_TRUE(members);
    ASSERT_EQ(members->count(), objects.size());
    // Collects the $class UIDs of the 240 members and keeps the distinct ones. A class described
    // again in a later round would have a second UID and push the size past 80.
    std::set<uint64_t> classUids;
    for (size_t i = 0; i < members->count(); ++i) {
        SCOPED_TRACE(i);
        auto object = objectAt(members->at(i));
        ASSERT_TRUE(object);
        EXPECT_EQ(classNameOf(*object), "TestMany" + std::to_string(i % OneOfMany::classCount));
        classUids.insert(*reader->uidValue(*reader->find(*object, "$class")));
        auto date = objectAt(*reader->find(*object, "date"));
        auto values = objectAt(*reader->find(*object, "values"));
        ASSERT_TRUE(date && values);
        EXPECT_EQ(classNameOf(*date), "NSCalendarDate");
        // The date was made from the index of its owner, so a date taken from another object shows
        // as a wrong time, not merely as a wrong class.
        EXPECT_EQ(reader->realValue(*reader->find(*date, "NS.time")), double(i % OneOfMany::classCount));
        EXPECT_EQ(classNameOf(*values), "NSMutableDictionary");
        EXPECT_TRUE(reader->find(*values, "NS.keys"));
    }
    // Each class is described once.
    EXPECT_EQ(classUids.size(), OneOfMany::classCount);
}

TEST(KeyedArchiver, EqualTextsAreWrittenOnce)
{
    // Different String objects, the first of them empty, as the first text
    // an archive keeps.
    auto list
        = Array::create({ String::create(""), String::create(""), String::create("a"), String::create("a") });
    auto bytes = KeyedArchiver::archivedDataWithRootObject(list.get());
    auto reader = BinaryPropertyListReader::create(bytes);
    ASSERT_TRUE(reader);
    auto root = reader->dictionaryValue(reader->topObject());
    ASSERT_TRUE(root);
    // "$null", the two texts, the array and its class.
    EXPECT_EQ(reader->arrayValue(*reader->find(*root, "$objects"))->count(), 5u);
    // Four elements must come back although just two texts are stored, so sharing in the archive
    // may not shorten the array.
    auto decoded = KeyedUnarchiver::unarchiveObjectWithData(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*list));
}

TEST(KeyedArchiver, FileIsReplacedWholeAndReadBack)
{
    TemporaryFolder folder;
    std::string path = folder.path() + "/archive";
    auto first = Array::create({ String::create("first") });
    auto second = Array::create({ String::create("second") });
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(first.get(), path));
    // The second write goes to a path that already holds an archive, so this exercises replacement
    // and not just creation.
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(second.get(), path));
    auto decoded = KeyedUnarchiver::unarchiveObjectOfClassWithFile<Array>(path);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*second));
    // No temporary file is left beside it.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(folder.path())->size(), 1u);
    // The folder named here does not exist, and the call must report failure instead of creating
    // it.
    EXPECT_FALSE(KeyedArchiver::archiveRootObject(first.get(), folder.path() + "/missing/archive"));
}

namespace {

// Builds keyed archives by hand, so that the unarchiver can be shown
// archives no archiver of ours would write.
struct HandMadeArchive {
    BinaryPropertyListWriter writer;
    // An object's position in this list is its UID, which is why the add methods return size() - 1
    // after pushing. Tests may push refs of their own, as long as they take the UID the same way.
    std::vector<BinaryPropertyListWriter::Ref> objects;

    // UID 0 has to be the $null entry, since a reference to nothing is written as 0. The first
    // object a test adds therefore gets UID 1.
    HandMadeArchive() { objects.push_back(writer.addString("$null")); }

    // Describes a class as a direct child of NSObject and returns the UID to use as $class. The
    // name is not checked against the registered classes, which is how the tests bring in classes
    // nobody knows.
    uint64_t addClass(std::string_view name)
    {
        BinaryPropertyListWriter::Ref chain[] = { writer.addString(name), writer.addString("NSObject") };
        BinaryPropertyListWriter::Ref keys[]
            = { writer.addString("$classname"), writer.addString("$classes") };
        BinaryPropertyListWriter::Ref values[] = { writer.addString(name), writer.addArray(chain) };
        objects.push_back(writer.addDictionary(keys, values));
        return objects.size() - 1;
    }

    // A TestSample whose "link" and "payload" point at the given UIDs.
    uint64_t addSample(uint64_t classUid, uint64_t link, uint64_t payload)
    {
        // Keys and values are paired by position. The scalar keys are left out, and a sample must
        // still decode without them. The UIDs are written as given, so they may point at the
        // sample itself, at an object added later or at nothing.
        BinaryPropertyListWriter::Ref keys[]
            = { writer.addString("$class"), writer.addString("link"), writer.addString("payload") };
        BinaryPropertyListWriter::Ref values[]
            = { writer.addUid(classUid), writer.addUid(link), writer.addUid(payload) };
        objects.push_back(writer.addDictionary(keys, values));
        return objects.size() - 1;
    }

    // An array of the class at classUid holding the members.
    uint64_t addList(uint64_t classUid, std::span<BinaryPropertyListWriter::Ref const> members)
    {
        BinaryPropertyListWriter::Ref const names[]
            = { writer.addString("$class"), writer.addString("NS.objects") };
        BinaryPropertyListWriter::Ref const refs[] = { writer.addUid(classUid), writer.addArray(members) };
        objects.push_back(writer.addDictionary(names, refs));
        return objects.size() - 1;
    }

    // Call this last: $objects is written from the list as it stands, so an object pushed
    // afterwards would be missing. An add call used as the argument is still in time, because
    // arguments are evaluated before the body runs.
    std::vector<uint8_t> finish(uint64_t rootUid)
    {
        auto rootRef = writer.addUid(rootUid);
        auto topKey = writer.addString("root");
        auto top = writer.addDictionary({ &topKey, 1 }, { &rootRef, 1 });
        BinaryPropertyListWriter::Ref keys[] = { writer.addString("$archiver"), writer.addString("$version"),
            writer.addString("$top"), writer.addString("$objects") };
        BinaryPropertyListWriter::Ref values[] = { writer.addString("NSKeyedArchiver"),
            writer.addInteger(100000), top, writer.addArray(objects) };
        return writer.finish(writer.addDictionary(keys, values));
    }
};

} // namespace

TEST(KeyedUnarchiver, HostileArchivesGiveNothing)
{
    {
        HandMadeArchive archive;
        auto unknown = archive.addClass("NoSuchClass");
        EXPECT_FALSE(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(archive.addSample(unknown, 0, 0))))
            << "unknown class";
    }
    {
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        // The objects here are $null, the class and the sample, UIDs 0 to 2, so the root becomes
        // UID 7, past the end of the list.
        EXPECT_FALSE(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(archive.addSample(sample, 0, 0) + 5)))
            << "root UID out of range";
    }
    {
        // A sample whose link is itself: the link is nothing, the sample is
        // still there.
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        // Taken before the push, the size is the UID the sample is about to get, here 2, which
        // lets the sample name itself as its link.
        auto uid = archive.objects.size();
        archive.addSample(sample, uid, 999);
        auto decoded = std::dynamic_pointer_cast<Sample>(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(uid)));
        ASSERT_TRUE(decoded) << "cycle";
        EXPECT_FALSE(decoded->link);
        EXPECT_FALSE(decoded->payload) << "payload UID out of range";
    }
    {
        // A link of the wrong kind (a string where a sample belongs).
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        archive.objects.push_back(archive.writer.addString("not a sample"));
        // The same string is used for link and payload, so one archive shows both sides: the typed
        // link refuses it, the untyped payload keeps it.
        auto text = archive.objects.size() - 1;
        auto decoded = std::dynamic_pointer_cast<Sample>(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(archive.addSample(sample, text, text))));
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(decoded->link);
        ASSERT_TRUE(decoded->payload);
    }
    {
        // A chain of links deeper than any sane archive ends in nothing
        // instead of exhausting the stack.
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        size_t const length = KeyedUnarchiver::maxDepth * 50;
        auto first = archive.objects.size();
        // Sample i gets UID first + i and links to first + i + 1, so each names the one added
        // next. The last link points past the end of the list, which does not matter as long as
        // decoding stops much earlier.
        for (size_t i = 0; i < length; ++i)
            archive.addSample(sample, first + i + 1, 0);
        auto decoded = KeyedUnarchiver::unarchiveObjectWithData(archive.finish(first));
        size_t depth = 0;
        // Counts with a loop and not by recursion. A null result is allowed as well: the loop then
        // ends at once with a depth of 0, and the check below still holds.
        for (auto each = std::dynamic_pointer_cast<Sample>(decoded); each; each = each->link)
            ++depth;
        EXPECT_LE(depth, KeyedUnarchiver::maxDepth);
    }
}

TEST(KeyedUnarchiver, DamagedFilesGiveNothing)
{
    // The dictionary is a temporary that lives until the end of this statement, long enough for
    // the archiver to read it through the raw pointer.
    auto good = KeyedArchiver::archivedDataWithRootObject(everyValueKind().get());
    ASSERT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(good));
    // The lengths are nothing at all, the eight-byte header alone, a cut in the middle of the
    // objects, and a file lacking just the last byte of its trailer.
    for (size_t length : { size_t(0), size_t(8), good.size() / 2, good.size() - 1 }) {
        std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(length));
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(truncated)) << "truncated to " << length;
    }
    std::string text = "<plist><string>not binary</string></plist>";
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(
        { reinterpret_cast<uint8_t const*>(text.data()), text.size() }));
    // A property list that is not a keyed archive.
    BinaryPropertyListWriter writer;
    // Well-formed as a binary property list, but its top object is a string, so there is no $top
    // or $objects to start from.
    auto plain = writer.finish(writer.addString("plain"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(plain));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile("/nonexistent/archive"));

    // Every single-byte corruption either decodes or gives nothing; none crashes.
    for (size_t i = 0; i < good.size(); ++i) {
        auto damaged = good;
        // The mask has bits set, so the byte is sure to change, and the fresh copy keeps the
        // damage to one byte at a time. The result is ignored because either outcome is allowed;
        // what counts is that the call returns.
        damaged[i] ^= 0xA5;
        KeyedUnarchiver::unarchiveObjectWithData(damaged);
    }
}

namespace {

// Flattens a dictionary to pairs of texts in the order it iterates, so comparing two results
// checks order as well as contents. Null or an object of another kind gives an empty list, just as
// an empty dictionary does. Value kinds are lost: the number 1 and the text 1 look alike.
std::vector<std::pair<std::string, std::string>> contentsOf(Object const* object)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (auto const* dictionary = dynamic_cast<Dictionary const*>(object)) {
        for (auto const& entry : *dictionary)
            pairs.emplace_back(entry.key->text(), entry.value->description());
    }
    return pairs;
}

// Writes its keys under names kept in one reused buffer, and texts made for
// the moment, so that different names and texts meet at the same addresses.
class Renamer final : public Object {
    QUORVEL_CLASS(Renamer, Object)

public:
    // A class may be decoded through a static function like this one, or through a constructor
    // taking the unarchiver, as Sample is.
    static std::shared_ptr<Object> decode(KeyedUnarchiver& coder)
    {
        auto renamer = std::make_shared<Renamer>();
        std::string name;
        for (char c : std::string_view("abcdef")) {
            name.assign(1, c);
            renamer->numbers.push_back(coder.decodeInt32ForKey(name));
            name.append("-text");
            // A text that cannot be read is skipped, which shortens the list, so the comparison in
            // the test fails instead of finding a null pointer.
            if (auto text = coder.decodeObjectOfClassForKey<String>(name))
                renamer->texts.push_back(text->text());
        }
        return renamer;
    }

    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        std::string name;
        for (char c : std::string_view("abcdef")) {
            // The string is reused and stays short, so names of different letters come from the
            // same characters in memory. Names remembered by address alone would take b for a.
            name.assign(1, c);
            coder.encodeInt32(c - 'a', name);
            name.append("-text");
            // The caller lets go of the text at the end of this statement, so unless the archiver
            // keeps it, the next one may be created at the same address. Letter c writes ccc, and
            // a text mistaken for an earlier one would read back as that one's letters.
            coder.encodeObject(String::create(std::string(3, c)), name);
        }
    }

    std::vector<int32_t> numbers;
    std::vector<std::string> texts;
};

QUORVEL_DEFINE_CLASS(Renamer, "TestRenamer", Decoded)

// Writes and reads its value under an empty key given without storage (a
// default string view), as a coder that computes its names may give one.
class Unnamed final : public Object {
    QUORVEL_CLASS(Unnamed, Object)

public:
    static std::shared_ptr<Object> decode(KeyedUnarchiver& coder)
    {
        auto unnamed = std::make_shared<Unnamed>();
        // Twenty reads of one key in each of twenty objects make 400 lookups. Each must find the
        // single value encodeWithCoder wrote.
        for (int i = 0; i < 20; ++i)
            unnamed->read.push_back(coder.decodeInt32ForKey(std::string_view {}));
        return unnamed;
    }

    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt32(value, std::string_view {});
    }

    int32_t value { 0 };
    std::vector<int32_t> read;
};

QUORVEL_DEFINE_CLASS(Unnamed, "TestUnnamed", Decoded)

} // namespace

// The coders find names in tables whose empty slots have no address, and a
// key without storage has none either: asked for again and again, by more
// objects than the tables first hold, it must still be the empty key.
TEST(KeyedArchiver, AKeyWithoutStorageIsTheEmptyKey)
{
    auto list = Array::create();
    for (int i = 0; i < 20; ++i) {
        auto unnamed = std::make_shared<Unnamed>();
        // Counting from 1 keeps zero out of the values, so a number left at its initial zero
        // cannot pass for one that was read.
        unnamed->value = i + 1;
        list->addObject(unnamed);
    }
    auto decoded = std::dynamic_pointer_cast<Array>(roundTrip(list.get()));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->count(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        auto unnamed = std::dynamic_pointer_cast<Unnamed>(decoded->objectAtIndex(i));
        ASSERT_TRUE(unnamed);
        EXPECT_EQ(unnamed->read, std::vector<int32_t>(20, int32_t(i + 1)));
    }
}

TEST(KeyedArchiver, NamesAndTextsMetAtOneAddressStayApart)
{
    // The original's own lists stay empty: encodeWithCoder computes what it writes from the
    // letters, and the decoded object is the one that collects numbers and texts.
    Renamer renamer;
    auto decoded = std::dynamic_pointer_cast<Renamer>(roundTrip(&renamer));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->numbers, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(decoded->texts, (std::vector<std::string> { "aaa", "bbb", "ccc", "ddd", "eee", "fff" }));
}

TEST(KeyedUnarchiver, DictionariesWithTheSameKeysChangeAlone)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        char const* name;
        // A plain function pointer, which the lambdas in the table convert to because they capture
        // nothing.
        void (*change)(Dictionary&);
        Pairs expected;
    };
    // The expected lists also fix the order of the entries. Replacing a value leaves its key in
    // place, so b stays second; a new key goes to the end; setting null removes the entry; and
    // reserving room changes nothing that can be seen.
    Case const cases[] = {
        { "replace", [](Dictionary& d) { d.setObject(String::create("new"), "b"); },
            { { "a", "1" }, { "b", "new" }, { "c", "x" } } },
        { "add", [](Dictionary& d) { d.setObject(Number::create(4), "d"); },
            { { "a", "1" }, { "b", "2" }, { "c", "x" }, { "d", "4" } } },
        { "remove", [](Dictionary& d) { d.removeObjectForKey("a"); }, { { "b", "2" }, { "c", "x" } } },
        { "remove by nothing", [](Dictionary& d) { d.setObject(nullptr, "c"); },
            { { "a", "1" }, { "b", "2" } } },
        { "reserve", [](Dictionary& d) { d.reserve(10); }, { { "a", "1" }, { "b", "2" }, { "c", "x" } } },
    };
    auto original = Array::create();
    // The three dictionaries have equal keys in the same order, which gives the unarchiver the
    // chance to let the decoded ones share their keys. The tests below change one of them and look
    // at the others.
    for (int i = 0; i < 3; ++i) {
        auto dictionary = Dictionary::create();
        dictionary->setObject(Number::create(1), "a");
        dictionary->setObject(Number::create(2), "b");
        dictionary->setObject(String::create("x"), "c");
        original->addObject(dictionary);
    }
    Pairs const unchanged = { { "a", "1" }, { "b", "2" }, { "c", "x" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoded again for each case, so that a change made by one case cannot reach the next.
        auto decoded = std::dynamic_pointer_cast<Array>(roundTrip(original.get()));
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->count(), 3u);
        auto& first = static_cast<Dictionary&>(*decoded->objectAtIndex(0));
        c.change(first);
        EXPECT_EQ(contentsOf(&first), c.expected);
        EXPECT_EQ(contentsOf(decoded->objectAtIndex(1).get()), unchanged);
        EXPECT_EQ(contentsOf(decoded->objectAtIndex(2).get()), unchanged);
        // A copy of a dictionary sharing its keys changes alone too.
        Dictionary copy(static_cast<Dictionary const&>(*decoded->objectAtIndex(1)));
        copy.setObject(nullptr, "a");
        EXPECT_EQ(contentsOf(decoded->objectAtIndex(1).get()), unchanged);
        EXPECT_TRUE(decoded->objectAtIndex(2)->isEqual(*original->objectAtIndex(2)));
    }
}

TEST(KeyedUnarchiver, OddDictionariesReadAsTheyAlwaysDid)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Builds an NSArray of two dictionaries with the given keys and values
    // (UIDs into an archive whose UIDs 1 to 3 are the strings "k", "k" and
    // "m", 4 and 5 the numbers 7 and 8, 6 a class "NSArray").
    struct Case {
        char const* name;
        std::vector<uint64_t> keys;
        std::vector<uint64_t> values;
        Pairs expected; // of each dictionary; empty when it is nothing
        bool isDictionary;
    };
    // A bad value costs its own entry, a bad key or unequal counts cost the whole dictionary. For
    // the equal keys, UIDs 1, 3, 2 read k, m, k with the values 7, 8, 8: k keeps the first place
    // and takes the last value, giving k 8, m 8.
    Case const cases[] = {
        { "plain", { 1, 3 }, { 4, 5 }, { { "k", "7" }, { "m", "8" } }, true },
        { "equal keys: the first place, the last value", { 1, 3, 2 }, { 4, 5, 5 },
            { { "k", "8" }, { "m", "8" } }, true },
        { "one key twice", { 3, 3 }, { 4, 5 }, { { "m", "8" } }, true },
        { "a value that is nothing takes its key", { 1, 3 }, { 999, 5 }, { { "m", "8" } }, true },
        { "a value that is the $null takes its key", { 1, 3 }, { 4, 0 }, { { "k", "7" } }, true },
        { "a key that is not a string", { 1, 4 }, { 4, 5 }, {}, false },
        { "a key out of range", { 1, 999 }, { 4, 5 }, {}, false },
        { "counts that differ", { 1, 3 }, { 4 }, {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeArchive archive;
        // The order of these pushes gives the objects the UIDs used in the case table, so an
        // object inserted among them would shift the numbers. The array class becomes UID 6 and
        // the dictionary class UID 7.
        archive.objects.push_back(archive.writer.addString("k"));
        archive.objects.push_back(archive.writer.addString("k"));
        archive.objects.push_back(archive.writer.addString("m"));
        archive.objects.push_back(archive.writer.addInteger(7));
        archive.objects.push_back(archive.writer.addInteger(8));
        auto arrayClass = archive.addClass("NSArray");
        auto dictionaryClass = archive.addClass("NSDictionary");
        // Called twice for each case, with the same keys both times. The second dictionary
        // therefore also checks any work the unarchiver saves by remembering the keys of the
        // first.
        auto addDictionary = [&] {
            std::vector<BinaryPropertyListWriter::Ref> keys;
            std::vector<BinaryPropertyListWriter::Ref> values;
            for (auto uid : c.keys)
                keys.push_back(archive.writer.addUid(uid));
            for (auto uid : c.values)
                values.push_back(archive.writer.addUid(uid));
            BinaryPropertyListWriter::Ref const names[] = { archive.writer.addString("$class"),
                archive.writer.addString("NS.keys"), archive.writer.addString("NS.objects") };
            BinaryPropertyListWriter::Ref const refs[] = { archive.writer.addUid(dictionaryClass),
                archive.writer.addArray(keys), archive.writer.addArray(values) };
            archive.objects.push_back(archive.writer.addDictionary(names, refs));
            return archive.objects.size() - 1;
        };
        // The elements of a braced list are evaluated from left to right, so the dictionaries get
        // UIDs 8 and 9, and the array added next is 10, the last object and the root.
        BinaryPropertyListWriter::Ref const members[]
            = { archive.writer.addUid(addDictionary()), archive.writer.addUid(addDictionary()) };
        archive.addList(arrayClass, members);
        auto decoded = std::dynamic_pointer_cast<Array>(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(archive.objects.size() - 1)));
        ASSERT_TRUE(decoded);
        if (!c.isDictionary) {
            // Dictionaries that give nothing are left out of the array instead of leaving null
            // members, so the count drops to zero.
            EXPECT_EQ(decoded->count(), 0u);
            continue;
        }
        ASSERT_EQ(decoded->count(), 2u);
        EXPECT_EQ(contentsOf(decoded->objectAtIndex(0).get()), c.expected);
        EXPECT_EQ(contentsOf(decoded->objectAtIndex(1).get()), c.expected);
    }
}

TEST(KeyedUnarchiver, WholenessTellsWhetherAnythingWasLeftOut)
{
    using Wholeness = KeyedUnarchiver::Wholeness;
    // An NSArray of two members: a sample made from `link` and `payload`,
    // and `second` (a UID, or an inline value when it is -1).
    struct Case {
        char const* name;
        uint64_t link;
        uint64_t payload;
        int64_t second;
        Wholeness expected;
    };
    // UIDs: 1 the class TestSample, 2 a string, 3 the class NoSuchClass, 4 a
    // sample of it, 5 the class NSArray.
    Case const cases[] = {
        { "everything read", 0, 2, 2, Wholeness::Whole },
        { "a member of an unknown class", 0, 2, 4, Wholeness::Partial },
        { "a member out of range", 0, 2, 999, Wholeness::Partial },
        { "a member that is not a UID", 0, 2, -1, Wholeness::Partial },
        { "a payload out of range", 0, 999, 2, Wholeness::Partial },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        archive.objects.push_back(archive.writer.addString("text"));
        auto unknown = archive.addClass("NoSuchClass");
        // This sample of an unknown class is in the file for each case, yet the first case still
        // expects Whole: an object that nothing reachable names does not count as left out.
        archive.addSample(unknown, 0, 0);
        auto arrayClass = archive.addClass("NSArray");
        auto first = archive.addSample(sample, c.link, c.payload);
        // A negative second member is written as the number itself, where an archive would have a
        // UID. The first member is always the sample, UID 6 after the five objects listed above
        // and $null.
        BinaryPropertyListWriter::Ref const members[] = { archive.writer.addUid(first),
            c.second < 0 ? archive.writer.addInteger(7) : archive.writer.addUid(uint64_t(c.second)) };
        archive.addList(arrayClass, members);
        // Starts as Partial, so that the Whole case passes only if unarchive really writes its
        // answer.
        auto wholeness = Wholeness::Partial;
        auto decoded = KeyedUnarchiver::unarchive(archive.finish(archive.objects.size() - 1), &wholeness)
                           .valueOr(nullptr);
        // Partial does not mean null: the array is still returned when one of its members, or a
        // member's payload, could not be read.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(wholeness, c.expected);
    }
    // A decoder that drops what it was given says so.
    auto wholeness = Wholeness::Whole;
    // This time the variable starts as Whole, so the failing call has to lower it. The call on the
    // good archive below then has to raise it again.
    EXPECT_FALSE(KeyedUnarchiver::unarchive(std::vector<uint8_t> {}, &wholeness).valueOr(nullptr));
    EXPECT_EQ(wholeness, Wholeness::Partial) << "no root";
    auto good = KeyedArchiver::archivedDataWithRootObject(everyValueKind().get());
    EXPECT_TRUE(KeyedUnarchiver::unarchive(good, &wholeness).valueOr(nullptr));
    EXPECT_EQ(wholeness, Wholeness::Whole);
}

TEST(KeyedUnarchiver, SharingInTheFileIsNotWorkMultiplied)
{
    {
        // Many UIDs naming one object of the file decode to one object,
        // whatever its size.
        HandMadeArchive archive;
        auto sample = archive.addClass("TestSample");
        auto arrayClass = archive.addClass("NSArray");
        std::vector<BinaryPropertyListWriter::Ref> keys { archive.writer.addString("$class") };
        std::vector<BinaryPropertyListWriter::Ref> values { archive.writer.addUid(sample) };
        // Sample reads none of these keys. They are there to make the shared dictionary large, 501
        // entries, so that decoding it afresh for each of the 500 UIDs would go through about
        // 250,000 entries.
        for (int i = 0; i < 500; ++i) {
            keys.push_back(archive.writer.addString("key " + std::to_string(i)));
            values.push_back(archive.writer.addInteger(i));
        }
        auto shared = archive.writer.addDictionary(keys, values);
        std::vector<BinaryPropertyListWriter::Ref> members;
        for (int i = 0; i < 500; ++i) {
            // Pushes the same ref each time, so the UIDs differ while the file holds the
            // dictionary once.
            archive.objects.push_back(shared);
            members.push_back(archive.writer.addUid(archive.objects.size() - 1));
        }
        archive.addList(arrayClass, members);
        auto decoded = std::dynamic_pointer_cast<Array>(
            KeyedUnarchiver::unarchiveObjectWithData(archive.finish(archive.objects.size() - 1)));
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->count(), 500u);
        // Comparing the shared pointers compares addresses, so equal but separate samples would
        // not pass.
        for (auto const& member : *decoded)
            EXPECT_EQ(member, decoded->objectAtIndex(0));
    }
    {
        // Many small arrays that share one long list of members in the file:
        // together they may not decode more members than the file has bytes.
        HandMadeArchive archive;
        auto arrayClass = archive.addClass("NSArray");
        archive.objects.push_back(archive.writer.addString("member"));
        auto member = archive.objects.size() - 1;
        // The UID is added to the writer once and its ref repeated 2000 times, so the long list
        // costs the file no more than 2000 references.
        std::vector<BinaryPropertyListWriter::Ref> list(2000, archive.writer.addUid(member));
        auto sharedList = archive.writer.addArray(list);
        BinaryPropertyListWriter::Ref const names[]
            = { archive.writer.addString("$class"), archive.writer.addString("NS.objects") };
        std::vector<BinaryPropertyListWriter::Ref> outer;
        // Each of these 2000 arrays names the one list of 2000 members. Decoded in full they would
        // give four million members, from a file of a few thousand objects.
        for (int i = 0; i < 2000; ++i) {
            BinaryPropertyListWriter::Ref const refs[] = { archive.writer.addUid(arrayClass), sharedList };
            archive.objects.push_back(archive.writer.addDictionary(names, refs));
            outer.push_back(archive.writer.addUid(archive.objects.size() - 1));
        }
        BinaryPropertyListWriter::Ref const refs[]
            = { archive.writer.addUid(arrayClass), archive.writer.addArray(outer) };
        archive.objects.push_back(archive.writer.addDictionary(names, refs));
        auto bytes = archive.finish(archive.objects.size() - 1);
        auto wholeness = KeyedUnarchiver::Wholeness::Whole;
        auto decoded = std::dynamic_pointer_cast<Array>(
            KeyedUnarchiver::unarchive(bytes, &wholeness).valueOr(nullptr));
        ASSERT_TRUE(decoded);
        // Counts the arrays in the outer array and the members in each of them, so the limit is
        // checked against the sum and not for each array alone.
        size_t members = decoded->count();
        for (auto const& inner : *decoded)
            members += std::dynamic_pointer_cast<Array>(inner)->count();
        EXPECT_LE(members, bytes.size());
        // Stopping at the limit leaves members out, and the result has to say so although an array
        // is returned.
        EXPECT_EQ(wholeness, KeyedUnarchiver::Wholeness::Partial);
    }
}

namespace {

// A record written the way the battery manager's readings are: a date and a
// details dictionary of its own, plus a value of every kind an object
// writes in its own keys.
class Reading final : public Object {
    QUORVEL_CLASS(Reading, Object)

public:
    Reading() = default;
    // Takes nothing from the unarchiver, so a decoded reading would be blank. The tests archive
    // readings and never decode them.
    explicit Reading(KeyedUnarchiver&) { }

    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(date, "date");
        coder.encodeObject(details, "details");
        coder.encodeInt32(index, "index");
        coder.encodeInt64(serial, "serial");
        coder.encodeBool(plugged, "plugged");
        coder.encodeDouble(level, "level");
        coder.encodeBytes(tag, "tag");
        // An absent comment leaves its key out altogether, unlike Sample's link, which is written
        // as UID 0. Readings therefore come with two different sets of keys.
        if (comment)
            coder.encodeObject(comment, "comment");
    }

    std::shared_ptr<CalendarDate> date;
    std::shared_ptr<Dictionary> details;
    int32_t index { 0 };
    int64_t serial { 0 };
    bool plugged { false };
    double level { 0 };
    std::vector<uint8_t> tag;
    std::shared_ptr<String> comment;
};

QUORVEL_DEFINE_CLASS(Reading, "TestReading", Decoded)

// Writes the archive of an object it holds, and that archive's bytes, in
// its own keys: an archiver at work while another is.
class Nesting final : public Object {
    QUORVEL_CLASS(Nesting, Object)

public:
    Nesting() = default;
    explicit Nesting(KeyedUnarchiver&) { }

    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(inner, "inner");
        // The nested archive is made in the middle of this call, while the outer archiver still
        // has this object open. Bytes set beforehand in innerArchive take the same place without
        // starting a second archiver.
        coder.encodeBytes(
            innerArchive.empty() ? KeyedArchiver::archivedDataWithRootObject(inner.get()) : innerArchive,
            "innerArchive");
        // Encoded last, so the outer archiver still has objects to write once the nested one has
        // finished, and state disturbed by it would show here.
        coder.encodeObject(after, "after");
    }

    std::shared_ptr<Object> inner;
    std::shared_ptr<Object> after;
    // When not empty, written instead of the inner object's archive.
    std::vector<uint8_t> innerArchive;
};

QUORVEL_DEFINE_CLASS(Nesting, "TestNesting", Decoded)

// The test's classes, registered as the program starts.
ClassRegistry::ClassEntry const testClasses[] = {
    &Sample::staticClassInfo,
    &Renamer::staticClassInfo,
    &Unnamed::staticClassInfo,
    &Reading::staticClassInfo,
    &Nesting::staticClassInfo,
};
// A class missing from the array above would be unknown to the unarchiver, like NoSuchClass in the
// tests. OneOfMany is not listed, since its archives are read with the property list reader and
// not decoded.
ClassListRegistration const registration { testClasses };

// A zone of its own, so that no zone another test keeps (with tzfile bytes)
// takes its place.
std::shared_ptr<TimeZone> zoneNamed(std::string name, std::vector<uint8_t> data = {})
{
    return std::make_shared<TimeZone>(std::move(name), std::move(data), nullptr);
}

// A day of readings sharing their key names, zone and format, with fresh
// numbers and texts, now and then a comment, and now and then the details of
// the reading before.
std::shared_ptr<Array> readings(size_t count)
{
    // The key strings and the zone are made once and shared by the readings. The two readings
    // digests come from exactly the values built below, so changing a formula or the order of the
    // keys asks for new digests.
    std::vector<std::shared_ptr<String>> keys;
    for (char const* name : { "Current Capacity", "Voltage", "Amperage", "Cycle Count", "Is Charging",
             "Power Source State", "Time to Empty", "Name", "Temperature" })
        keys.push_back(String::create(name));
    auto zone = zoneNamed("Europe/Berlin");
    auto list = Array::create();
    std::shared_ptr<Dictionary> previous;
    for (size_t i = 0; i < count; ++i) {
        auto reading = std::make_shared<Reading>();
        reading->date = std::make_shared<CalendarDate>(740'000'000.0 + 10.0 * double(i), zone);
        // Readings 99, 199 and so on take over the details object of the reading before them, so
        // one dictionary is reached from two owners. The first such index is 99, by which time
        // previous has long been set.
        if (i % 100 == 99) {
            reading->details = previous;
        } else {
            auto details = Dictionary::create();
            auto n = int64_t(i);
            // Integer division lets the number fall from 97 to 8 over the run: with 200 readings,
            // reading 198 gives 198 * 90 / 200 = 89, and 97 - 89 = 8. A count of zero never gets
            // here, since the loop does not run.
            details->setObject(Number::create(97 - n * 90 / int64_t(count)), keys[0]);
            details->setObject(Number::create(12'600 - n % 700), keys[1]);
            details->setObject(Number::create(-1'000 - (n * 37) % 900), keys[2]);
            details->setObject(Number::create(int64_t(123)), keys[3]);
            details->setObject(Number::createBoolean(i % 7 == 0), keys[4]);
            details->setObject(String::create(i % 7 == 0 ? "AC Power" : "Battery Power"), keys[5]);
            details->setObject(Number::create(n % 3 == 0 ? int64_t(65535) : 600 - n % 600), keys[6]);
            details->setObject(String::create("InternalBattery-0"), keys[7]);
            details->setObject(Number::create(30.5 + double(n % 9) / 4), keys[8]);
            reading->details = previous = details;
        }
        reading->index = int32_t(i % 2);
        // Widened before the multiplication, because the product leaves the 32-bit range from
        // reading 2148 on. The 7000 readings thus hold serials on both sides of it, the 200
        // readings only small ones.
        reading->serial = int64_t(i) * 1'000'003;
        reading->plugged = i % 7 == 0;
        reading->level = double(i % 50) / 8;
        // The low byte and the one above it: reading 300 gives 44 and 1, since 300 is 256 + 44.
        reading->tag = { uint8_t(i), uint8_t(i >> 8) };
        if (i % 50 == 0)
            reading->comment
                = String::create("Ladung über Nacht \xF0\x9F\x94\x8B #" + std::to_string(i / 50));
        list->addObject(reading);
    }
    return list;
}

// Values at the edges of their encodings.
std::shared_ptr<Dictionary> oddValues()
{
    // One array object that is added below under its own key and twice more inside another array,
    // so the archive has to refer to it three times and write it once.
    auto shared = Array::create({ String::create("shared"), Number::create(int64_t(-1)) });
    auto odd = Dictionary::create(Mutability::Immutable);
    // Neighbours here lie on both sides of a stored integer's width: 255 fits one byte and 256
    // needs two, 65,535 and 65,536 part two bytes from four, and the next pair four from eight.
    // Negative numbers take eight bytes however small they are.
    int64_t const integers[] = { 0, 14, 15, 255, 256, 65'535, 65'536, 0xFFFF'FFFF, 0x1'0000'0000,
        std::numeric_limits<int64_t>::max(), -1, -256, std::numeric_limits<int64_t>::min() };
    auto list = Array::create({}, Mutability::Immutable);
    for (auto value : integers)
        list->addObject(Number::create(value));
    odd->setObject(list, "integers");
    // Comparing with == would go wrong here: 0.0 equals -0.0 although their bits differ, and a NaN
    // does not equal even itself. The two NaNs differ in sign.
    double const reals[] = { 0.0, -0.0, 1.0, 2.5, std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), 1e-300 };
    auto realList = Array::create();
    for (auto value : reals)
        realList->addObject(Number::create(value));
    odd->setObject(realList, "reals");
    // Values that all look like one, apart from the false, but differ in kind. Merging them by
    // value alone would change what the archive says.
    odd->setObject(Array::create({ Number::create(int64_t(1)), Number::create(1.0),
                       Number::createBoolean(true), Number::createBoolean(false), String::create("1") }),
        "ones");
    auto texts = Array::create();
    // A binary property list keeps a length up to 14 in the marker byte and writes 15 or more as a
    // separate integer, hence the two neighbouring lengths; 300 makes that integer two bytes long.
    // The texts marked bad are not valid UTF-8, and the last needs its length given to keep the
    // zero inside.
    for (std::string text : { std::string(), std::string(14, 'a'), std::string(15, 'b'),
             std::string(300, 'c'), std::string("na\xC3\xAFve"), std::string("\xE6\x97\xA5\xE6\x9C\xAC"),
             std::string("\xF0\x9F\x94\x8B"), std::string("bad \xC3"), std::string("bad \xFF"),
             std::string("nul\0in", 6) })
        texts->addObject(String::create(text));
    odd->setObject(texts, "texts");
    odd->setObject(Data::fromString(""), "no bytes");
    odd->setObject(Data::fromString(std::string(40, '\x01')), "bytes");
    odd->setObject(std::make_shared<Date>(-1.5), "date");
    odd->setObject(std::make_shared<CalendarDate>(1e9, zoneNamed("Nowhere/Carried", { 'T', 'Z', 'i', 'f' }),
                       std::make_shared<std::string const>("%H:%M")),
        "calendar date");
    odd->setObject(Array::create(), "empty array");
    odd->setObject(Dictionary::create(Mutability::Immutable), "empty dictionary");
    odd->setObject(shared, "shared");
    odd->setObject(Array::create({ shared, shared }), "shared again");
    return odd;
}

// Dictionaries one after another whose keys differ in one of equally many,
// in one letter of equally long names, or not at all.
std::shared_ptr<Object> dictionaries()
{
    using Keys = std::vector<std::string>;
    // A writer that reuses the keys of the dictionary before must notice each of these steps.
    // Comparing only lengths or first letters would take CapacitY for Capacity. The fourth and
    // fifth sets are equal, so reuse is right there, and the sixth merely lacks the last key.
    Keys const keySets[] = {
        { "Current Capacity", "Voltage", "a" },
        { "Current Capacity", "Voltage", "b" },
        { "Current CapacitY", "Voltage", "b" },
        { "Current CapacitY", "VoltagE", "b" },
        { "Current CapacitY", "VoltagE", "b" },
        { "Current CapacitY", "VoltagE" },
        { "Current Capacity, in milliampere-hours", "Vol", "b" },
        { "Current Capacity, in milliampere-hourz", "Vol", "b" },
        { "Current Capacity, in milliampere-hourz", "Vop", "b" },
        { "Current Capacity, in milliampere-hourz", "Vop", "b", "Lager" },
        { "Current Capacity, in milliampere-hourz", "Vop", "b", "L\xC3\xA4ger" },
    };
    auto list = Array::create();
    int64_t value = 0;
    for (auto const& keys : keySets) {
        auto dictionary = Dictionary::create();
        // The counter runs on across the dictionaries: the first holds 0, 1, 2 and the second 3,
        // 4, 0. Values therefore repeat without following the keys.
        for (auto const& key : keys)
            dictionary->setObject(Number::create(value++ % 5), String::create(key));
        list->addObject(dictionary);
    }
    return list;
}

std::shared_ptr<Object> linkedPair()
{
    auto first = std::make_shared<Sample>();
    auto second = std::make_shared<Sample>();
    first->small = std::numeric_limits<int32_t>::min();
    first->large = std::numeric_limits<int64_t>::max();
    first->real = -0.0;
    first->payload = String::create("shared text");
    first->link = second;
    second->flag = true;
    second->payload = first->payload;
    // Closes the cycle, so the two samples keep each other alive. Whoever takes the pair has to
    // clear a link when done with it.
    second->link = first;
    return first;
}

std::shared_ptr<Object> manyNumbers()
{
    auto list = Array::create();
    // Needs more than 65,536 distinct objects, so that two-byte references no longer suffice. The
    // numbers run from -100,000 to 109,997 in steps of three, and no two are equal, so none can be
    // merged.
    for (int64_t i = 0; i < 70'000; ++i)
        list->addObject(Number::create(i * 3 - 100'000));
    return list;
}

} // namespace

// Stored sessions are compared byte for byte and read by other programs, so
// archives keep the bytes that earlier releases wrote, down to the order of
// the objects and the size of each reference. The digests below are
// plistlib's: of each file's bytes and of what it reads from them, so that
// a change of bytes is told from a change of contents.
TEST(KeyedArchiver, ArchivesKeepTheBytesEarlierReleasesWrote)
{
    struct Case {
        char const* name;
        // A function pointer needs the exact return type, so builders that return a pointer to a
        // more specific class are wrapped in lambdas that convert it.
        std::shared_ptr<Object> (*build)();
        char const* bytes;
        char const* contents;
    };
    Case const cases[] = {
        { "readings-200", []() -> std::shared_ptr<Object> { return readings(200); },
            "8987bc617593b938838bff7a996031c8327921e382224c5b145ed17eb020c0b7",
            "ca043e16c4005a5e99b8f29842d51daa3f981d33a32446bac8ec087c0987ac67" },
        { "readings-7000", []() -> std::shared_ptr<Object> { return readings(7'000); },
            "61bc73798374698d7705fbc44936f68d8341ea43fb42c17f8de43c3c9a11938c",
            "2d20bdbb827b6e9255d0cb3b49712a7c5d3e444486d5251e71334847670026f7" },
        { "odd-values", []() -> std::shared_ptr<Object> { return oddValues(); },
            "eb244d8e724ec4ad30160ed7e04538245edd16a5c4ba23c757d632886dbc9d77",
            "0b2855013757294835069916fd996b15aa44016401bf549b8729ccaa6516136e" },
        { "dictionaries", dictionaries, "088b2873284a494afda1b351063f5234163afb19da106b1fab25edfdb4020e40",
            "1da93f3f1d014f27fdc3819dbd849f1b3675784ea1caa0fbbfb3122b26e7312d" },
        { "linked-pair", linkedPair, "7aacfa91f060fd3d9efd8ad20917e0091cc38e428cd06e34060e74b2a45a0454",
            "0a5375ff4c3515c9d8a7d8a7dba080ed3c1d9ad1f4a50f3e72412394324baad8" },
        { "many-numbers", manyNumbers, "024819a18c07b3c0f8e24f342d2a3d5dec1a6bc1a62de3d37d96895e137cdd82",
            "e09725ae921db19970f70b2d1e33637f2d17535752fa221aa53528c54a12dca1" },
        { "nothing", [] { return std::shared_ptr<Object>(); },
            "764eb78c12fa0df96b05a7c299bb1a37995d8b1c2144c67a0518dc0b53601304",
            "81688b100ac7584e1c87afe2cecb3817198dbb242723c3d4d8f23b6e75304868" },
    };
    TemporaryFolder folder;
    std::vector<std::string> arguments { QUORVEL_SOURCE_DIR "/tests/base/archive_digests.py" };
    for (auto const& c : cases) {
        auto root = c.build();
        // The nothing case passes a null root here, and even that must give an archive that is not
        // empty.
        auto bytes = KeyedArchiver::archivedDataWithRootObject(root.get());
        // The linked pair's cycle is broken, so that it goes.
        if (auto sample = std::dynamic_pointer_cast<Sample>(root))
            sample->link = nullptr;
        ASSERT_FALSE(bytes.empty()) << c.name;
        // The case's name becomes the file's name, and the digests are looked up by it later, so
        // names must be unique and usable in a path.
        std::string path = folder.path() + "/" + c.name;
        ASSERT_TRUE(FileManager::writeAtomically(path, bytes));
        arguments.push_back(path);
    }
    std::map<std::string, std::pair<std::string, std::string>> digests;
    // One run of the script takes all the files, so Python starts once and not once for each case.
    auto python = ChildProcess::run("/usr/bin/python3", arguments);
    EXPECT_EQ(python.status, 0) << python.err;
    std::istringstream printed(python.out);
    // Expects three words for each file: name, digest of the bytes, digest of the contents.
    // Reading splits at white space, so a case name may not contain any. Results are stored by
    // name, so the order of the output does not matter.
    for (std::string name, bytesDigest, contentsDigest; printed >> name >> bytesDigest >> contentsDigest;)
        digests[name] = { bytesDigest, contentsDigest };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(digests.contains(c.name));
        EXPECT_EQ(digests[c.name].second, c.contents) << "plistlib reads other contents";
        EXPECT_EQ(digests[c.name].first, c.bytes) << "the same contents in other bytes";
    }
}

// An archive does not depend on what was archived before it on the thread,
// nor on an archive written while it is.
TEST(KeyedArchiver, ArchivesDoNotDependOnOneAnother)
{
    auto day = readings(300);
    auto odd = oddValues();
    auto first = KeyedArchiver::archivedDataWithRootObject(day.get());
    auto other = KeyedArchiver::archivedDataWithRootObject(odd.get());
    // The odd values were archived in between, with other keys, classes and texts, so anything
    // left over from them would show as a difference.
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(day.get()), first);
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(odd.get()), other);

    // The inner archive is the one written alone, and the outer one is the
    // same as when the inner bytes come from elsewhere.
    auto nesting = std::make_shared<Nesting>();
    nesting->inner = day;
    nesting->after = odd;
    auto whole = KeyedArchiver::archivedDataWithRootObject(nesting.get());
    // From here on encodeWithCoder writes these bytes and starts no second archiver. If the result
    // still equals whole, the nested archive had the bytes of first and the outer one was not
    // disturbed.
    nesting->innerArchive = first;
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(nesting.get()), whole);
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(day.get()), first);
}

// A date whose zone an archive names without tzfile bytes reads back with a
// zone without them, and archives as it was, even while a date read from
// another archive holds a zone of the same name with bytes.
TEST(KeyedUnarchiver, AZoneReadsBackWithTheBytesItsArchiveHas)
{
    auto carrying
        = std::make_shared<CalendarDate>(203344212.0, zoneNamed("Europe/Berlin", { 'T', 'Z', 'i', 'f' }));
    auto plain = std::make_shared<CalendarDate>(203344212.0, zoneNamed("Europe/Berlin"));
    auto carryingBytes = KeyedArchiver::archivedDataWithRootObject(carrying.get());
    auto plainBytes = KeyedArchiver::archivedDataWithRootObject(plain.get());
    // Time and zone name are the same in both, so the archives differ through the zone's bytes
    // alone. Were they equal, the rest of the test would prove nothing.
    ASSERT_NE(carryingBytes, plainBytes);

    // The date with the bytes is decoded first and kept while the plain one is read. In this order
    // a store of zones that looked only at the name would hand its zone to the second date.
    auto first
        = std::dynamic_pointer_cast<CalendarDate>(KeyedUnarchiver::unarchiveObjectWithData(carryingBytes));
    auto second
        = std::dynamic_pointer_cast<CalendarDate>(KeyedUnarchiver::unarchiveObjectWithData(plainBytes));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->timeZone()->data(), (std::vector<uint8_t> { 'T', 'Z', 'i', 'f' }));
    EXPECT_TRUE(second->timeZone()->data().empty());
    // Each date is archived again and must give its own archive, so a zone that gained or lost
    // bytes on the way shows here too.
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(second.get()), plainBytes);
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(first.get()), carryingBytes);
}

// Dictionaries of the same keys whose values at one key change from one to
// the next in kind but hardly in value: each reads back as it was.
TEST(KeyedArchiver, RepeatedKeysKeepEachValueAsItWas)
{
    auto key = String::create("Value");
    auto other = String::create("Other");
    // The order matters: neighbours are alike in value but not in kind, such as 1, true, 1.0, or
    // are equal, such as the two NaNs. A comparison with the value before that is too loose would
    // repeat the wrong one.
    std::vector<std::shared_ptr<Object>> values { Number::create(int64_t(1)), Number::createBoolean(true),
        Number::create(1.0), Number::create(int64_t(1)), String::create("1"), Number::create(std::nan("")),
        Number::create(std::nan("")), Number::create(-0.0), Number::create(0.0), Number::create(int64_t(0)),
        Number::createBoolean(false), String::create("1"), String::create("1 "),
        std::make_shared<CalendarDate>(0.0, zoneNamed("Europe/Berlin")), Number::create(int64_t(0)) };
    auto list = Array::create();
    for (auto const& value : values) {
        auto dictionary = Dictionary::create();
        dictionary->setObject(value, key);
        // The same value in each dictionary, so one key changes from dictionary to dictionary
        // while the other stays as it was.
        dictionary->setObject(Number::create(int64_t(7)), other);
        list->addObject(dictionary);
    }
    auto decoded = std::dynamic_pointer_cast<Array>(
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(list.get())));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->count(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        auto dictionary = std::dynamic_pointer_cast<Dictionary>(decoded->objectAtIndex(i));
        ASSERT_TRUE(dictionary);
        auto const* value = dictionary->find("Value");
        ASSERT_TRUE(value);
        if (auto const* number = dynamic_cast<Number const*>(values[i].get())) {
            auto const* read = dynamic_cast<Number const*>(value);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->kind(), number->kind());
            if (number->kind() == Number::Kind::Real) {
                // Compares bits, since a NaN does not equal itself and -0.0 equals 0.0: comparing
                // the doubles would fail for the first and miss a lost sign in the second.
                EXPECT_EQ(std::bit_cast<uint64_t>(read->doubleValue()),
                    std::bit_cast<uint64_t>(number->doubleValue()));
            } else {
                EXPECT_EQ(read->longLongValue(), number->longLongValue());
            }
        } else {
            EXPECT_TRUE(value->isEqual(*values[i]));
        }
    }
}

// A dictionary inside a dictionary is written while the outer one's values
// are: the outer one's memory of the values written before at each of its
// keys must survive it, whatever the inner one's keys, fewer, more or the
// same. Texts beyond a few bytes live on the heap, where a sanitizer sees
// any value remembered beyond its end.
TEST(KeyedArchiver, DictionariesInsideDictionariesKeepTheirValues)
{
    auto list = Array::create();
    for (int i = 0; i < 4; ++i) {
        auto inner = Dictionary::create();
        inner->setObject(String::create("an inner text long enough for the heap"), "Name");
        if (i % 2)
            inner->setObject(Number::create(int64_t(i)), "Odd");
        // The fourth inner dictionary ends up with seven keys, more than the outer one's four, and
        // shares three of them with it.
        if (i == 3) {
            for (auto const* name : { "Count", "Long", "Last", "More", "Most" })
                inner->setObject(
                    String::create(std::string(name) + " of a text long enough for the heap"), name);
        }
        // The third replaces the one built above with a dictionary of exactly the outer one's four
        // keys, where a mix-up between the two levels is easiest.
        if (i == 2) {
            inner = Dictionary::create();
            for (auto const* name : { "Count", "Inner", "Long", "Last" })
                inner->setObject(
                    String::create(std::string(name) + " of a text long enough for the heap"), name);
        }
        auto outer = Dictionary::create();
        // Halving the index gives 0, 0, 1, 1, so this number and the text under Long repeat from
        // one dictionary to the next and then change, while Last stays the same throughout.
        outer->setObject(Number::create(int64_t(i / 2)), "Count");
        // Set between Count and Long, so the outer dictionary has keys on both sides of the inner
        // one. The values remembered for Long and Last are needed after the inner one is done.
        outer->setObject(inner, "Inner");
        outer->setObject(String::create("a text long enough for the heap, " + std::to_string(i / 2)), "Long");
        outer->setObject(String::create("another text that lives on the heap"), "Last");
        list->addObject(outer);
    }
    auto decoded
        = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(list.get()));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isEqual(*list));
}
