/*
 * Checks the value classes: strings read as numbers, number conversions, and the order, lookup and
 * copying of dictionaries and arrays. Lookups in dictionaries get the most attention, since they
 * can go through a list search, an index or a remembered probe, and the ways must agree. The tests
 * therefore compare against something simpler: a std::map that gets the same changes, or a plain
 * find. An archive round trip serves to make dictionaries that share their keys.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <platform/base/Array.h>
#include <platform/base/DescriptionWriter.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <string>
#include <utility>
#include <vector>

using namespace Base;

TEST(String, ReadsNumbersAsThePlatformDoes)
{
    // Reading skips leading spaces, takes a sign and digits and stops at the first other
    // character, so "  -17 apples" is -17. Without digits the integer is 0, and numbers too large
    // stop at the ends of the 64-bit range. YES is true although its integer is 0.
    struct Case {
        char const* text;
        int64_t integer;
        bool boolean;
    };
    Case const cases[] = {
        { "42", 42, true },
        { "  -17 apples", -17, true },
        { "+5", 5, true },
        { "abc", 0, false },
        { "", 0, false },
        { "YES", 0, true },
        { "no", 0, false },
        { "0", 0, false },
        { "99999999999999999999999", INT64_MAX, true },
        { "-99999999999999999999999", INT64_MIN, true },
    };
    for (auto const& testCase : cases) {
        String string(testCase.text);
        EXPECT_EQ(string.longLongValue(), testCase.integer) << testCase.text;
        EXPECT_EQ(string.boolValue(), testCase.boolean) << testCase.text;
    }
    // 4294967297 is 2^32 + 1. It fits in 64 bits, so nothing is clamped, and cutting it to 32 bits
    // leaves 1.
    EXPECT_EQ(String("4294967297").intValue(), 1) << "keeps the low 32 bits";
}

TEST(Number, ConvertsLikeThePlatform)
{
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(Number::create(2.9)->intValue(), 2);
    EXPECT_EQ(Number::create(-2.9)->intValue(), -2);
    // A double beyond the 64-bit range gives the nearest end of it.
    EXPECT_EQ(Number::create(1e300)->longLongValue(), INT64_MAX);
    // The shift binds tighter than the bar, so this is 4294967301, whose low 32 bits are 5.
    EXPECT_EQ(Number::create(int64_t(1) << 32 | 5)->intValue(), 5);
    // Truth is judged on the double itself: cut to an integer first, 0.5 would be false.
    EXPECT_TRUE(Number::create(0.5)->boolValue());
    EXPECT_FALSE(Number::createBoolean(false)->boolValue());
    // Equality compares the value across integer and double.
    EXPECT_TRUE(Number::create(int64_t(3))->isEqual(*Number::create(3.0)));
    // Small values are shared; others are new objects with the same value.
    EXPECT_EQ(Number::create(int64_t(100)), Number::create(int64_t(100)));
    EXPECT_TRUE(Number::create(int64_t(100000))->isEqual(*Number::create(int64_t(100000))));
    EXPECT_EQ(Number::create(int64_t(-5))->doubleValue(), -5.0);
    // Negative zero keeps its sign in the text.
    EXPECT_EQ(Number::create(-0.0)->description(), "-0");
    EXPECT_EQ(Number::createBoolean(true)->intValue(), 1);
    EXPECT_FALSE(Number::create(0.0)->boolValue());
}

namespace {

// The keys of a dictionary in order, and its values as text.
std::vector<std::pair<std::string, std::string>> contents(Dictionary const& dictionary)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto const& entry : dictionary)
        pairs.emplace_back(entry.key->text(), entry.value->description());
    return pairs;
}

} // namespace

TEST(Dictionary, KeepsInsertionOrderAndReplaces)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Each change runs on a fresh dictionary with b, a, c, and expected lists what is left, in
    // order.
    struct Case {
        char const* name;
        void (*change)(Dictionary&);
        Pairs expected;
    };
    Case const cases[] = {
        { "replacing keeps the place", [](Dictionary& d) { d.setObject(Number::create(9), "b"); },
            { { "b", "9" }, { "a", "2" }, { "c", "3" } } },
        { "a new key goes last", [](Dictionary& d) { d.setObject(String::create("x"), String::create("d")); },
            { { "b", "1" }, { "a", "2" }, { "c", "3" }, { "d", "x" } } },
        { "nothing removes", [](Dictionary& d) { d.setObject(nullptr, "a"); },
            { { "b", "1" }, { "c", "3" } } },
        { "removing", [](Dictionary& d) { d.removeObjectForKey("b"); }, { { "a", "2" }, { "c", "3" } } },
        { "removing a missing key", [](Dictionary& d) { d.removeObjectForKey("z"); },
            { { "b", "1" }, { "a", "2" }, { "c", "3" } } },
        { "a null key is ignored",
            [](Dictionary& d) { d.setObject(Number::create(5), std::shared_ptr<String>()); },
            { { "b", "1" }, { "a", "2" }, { "c", "3" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary dictionary;
        // The keys go in unsorted, so a dictionary that sorted its keys would fail.
        dictionary.setObject(Number::create(int64_t(1)), "b");
        dictionary.setObject(Number::create(int64_t(2)), "a");
        dictionary.setObject(Number::create(int64_t(3)), "c");
        // A copy owns what it has: changing the original leaves it alone.
        Dictionary copy(dictionary);
        c.change(dictionary);
        EXPECT_EQ(contents(dictionary), c.expected);
        // The count and the lookups are checked beside the order, since a removal or replacement
        // has to keep all three in step.
        EXPECT_EQ(dictionary.count(), c.expected.size());
        for (auto const& [key, value] : c.expected)
            EXPECT_EQ(dictionary.find(key)->description(), value) << key;
        EXPECT_EQ(contents(copy), (Pairs { { "b", "1" }, { "a", "2" }, { "c", "3" } }));
    }
    // An empty dictionary can be walked, searched and described; a missing key gives null.
    Dictionary empty;
    EXPECT_TRUE(empty.begin() == empty.end());
    EXPECT_EQ(empty.find("a"), nullptr);
    EXPECT_EQ(empty.description(), "{}");
}

TEST(Dictionary, LargeDictionariesFindWhatTheyHold)
{
    // Past Dictionary::indexedCount entries lookups go through an index,
    // which must follow every change.
    auto dictionary = Dictionary::create();
    // Gets each change the dictionary gets, and so says what each lookup should find.
    std::map<std::string, int> model;
    // Asks for 120 keys, more than are ever held at once, so lookups that must fail are checked
    // too. A failed ASSERT leaves only this lambda; the test goes on.
    auto check = [&](char const* when) {
        ASSERT_EQ(dictionary->count(), model.size()) << when;
        for (int i = 0; i < 120; ++i) {
            auto key = "key " + std::to_string(i);
            auto number = dictionary->objectForKey<Number>(key);
            auto found = model.find(key);
            ASSERT_EQ(bool(number), found != model.end()) << when << ": " << key;
            if (number) {
                EXPECT_EQ(number->intValue(), found->second) << when << ": " << key;
            }
        }
    };
    for (int i = 0; i < 100; ++i) {
        dictionary->setObject(Number::create(int64_t(i)), "key " + std::to_string(i));
        model["key " + std::to_string(i)] = i;
    }
    check("filled");
    // Removes 0, 3, up to 99: 34 keys, leaving 66. The entries behind each one move up, so
    // remembered places must follow.
    for (int i = 0; i < 100; i += 3) {
        dictionary->removeObjectForKey("key " + std::to_string(i));
        model.erase("key " + std::to_string(i));
    }
    check("some removed");
    // Seventeen keys from 1 to 113. Ten are still there and are replaced; 15, 36, 57, 78 and 99
    // were removed and return, and 106 and 113 are new, which makes 73.
    for (int i = 1; i < 120; i += 7) {
        dictionary->setObject(Number::create(int64_t(-i)), "key " + std::to_string(i));
        model["key " + std::to_string(i)] = -i;
    }
    check("replaced and added");
    Dictionary copy(*dictionary);
    EXPECT_TRUE(copy.isEqual(*dictionary));
    // Many of these keys are not there any more, or never were; removing them must change nothing.
    for (int i = 0; i < 120; ++i)
        dictionary->removeObjectForKey("key " + std::to_string(i));
    model.clear();
    check("emptied");
    // Key 1 was set to -1 before the copy was made, and emptying the original must not reach it.
    EXPECT_EQ(copy.objectForKey<Number>("key 1")->intValue(), -1) << "the copy keeps its own";
}

// A probe remembers where its key was in the dictionary before: in a list
// that dictionaries decoded from one archive share, or at a place where the
// next dictionary may hold the same key object, another key or nothing.
// Whatever dictionary follows whatever, a probe finds what a search finds.
TEST(Dictionary, ProbesFindWhatASearchFinds)
{
    // Held in variables so that several dictionaries can have the very same key objects, not just
    // equal ones.
    auto a = String::create("a");
    auto b = String::create("b");
    auto c = String::create("c");
    auto built = [](std::vector<std::pair<std::shared_ptr<String>, int>> entries) {
        auto dictionary = Dictionary::create();
        for (auto const& [key, value] : entries)
            dictionary->setObject(Number::create(int64_t(value)), key);
        return dictionary;
    };
    // Puts b at place 7 and a at place 30, far from where the small dictionaries have them, and
    // has no c at all.
    auto large = Dictionary::create();
    for (int i = 0; i < 40; ++i)
        large->setObject(Number::create(int64_t(100 + i)),
            i == 7        ? "b"
                : i == 30 ? "a"
                          : "key " + std::to_string(i));

    // The decoded ones with the keys a, b, c share one list; so do the two with c, a.
    auto archived = Array::create({ built({ { a, 1 }, { b, 2 }, { c, 3 } }),
        built({ { a, 4 }, { b, 5 }, { c, 6 } }), built({ { c, 7 }, { a, 8 } }),
        built({ { c, 9 }, { a, 10 } }), built({ { a, 11 }, { b, 12 }, { c, 13 } }) });
    auto decoded = std::dynamic_pointer_cast<Array>(
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(archived.get())));
    ASSERT_TRUE(decoded);
    std::vector<std::shared_ptr<Dictionary>> dictionaries;
    for (auto const& object : decoded->objects())
        dictionaries.push_back(std::dynamic_pointer_cast<Dictionary>(object));
    // A copy of a decoded dictionary that then loses b, so c moves from place 2 to place 1 and the
    // list shared with the others no longer fits.
    auto changed = std::make_shared<Dictionary>(*dictionaries[0]);
    changed->removeObjectForKey("b");
    // Without a, each remaining key moves up one place: b to 0 and c to 1.
    auto withoutFirst = std::make_shared<Dictionary>(*dictionaries[1]);
    withoutFirst->removeObjectForKey("a");
    // Adds the same key objects in the same and in another order, equal keys that are different
    // objects, a single entry, the changed copies, the large one and an empty one.
    for (auto const& dictionary :
        { built({ { a, 14 }, { b, 15 }, { c, 16 } }), built({ { b, 17 }, { a, 18 }, { c, 19 } }),
            built({ { String::create("a"), 20 }, { String::create("b"), 21 } }), built({ { c, 22 } }),
            changed, withoutFirst, large, Dictionary::create() })
        dictionaries.push_back(dictionary);
    // Also catches a decoded member that was no dictionary, since the cast above would have made
    // it null.
    ASSERT_TRUE(std::all_of(dictionaries.begin(), dictionaries.end(), [](auto const& d) { return bool(d); }));
    // Compares the pointers: without shared keys the loops below would not reach the case of a
    // common list.
    EXPECT_EQ((*dictionaries[0]->begin()).key, (*dictionaries[1]->begin()).key) << "decoded keys are shared";

    char const* const keys[] = { "a", "b", "c", "missing" };
    // One probe for each key, kept through all the loops. Making them anew inside would leave
    // nothing remembered to go wrong.
    Dictionary::Probe probes[std::size(keys)];
    // Thirteen dictionaries give 169 ordered pairs, including each one followed by itself.
    for (size_t first = 0; first < dictionaries.size(); ++first) {
        for (size_t second = 0; second < dictionaries.size(); ++second) {
            for (auto index : { first, second }) {
                for (size_t k = 0; k < std::size(keys); ++k) {
                    // The plain find takes no probe, so it is the measure; for a missing key both
                    // must give null.
                    EXPECT_EQ(
                        dictionaries[index]->find(keys[k], probes[k]), dictionaries[index]->find(keys[k]))
                        << keys[k] << " in dictionary " << index << " after " << first;
                }
            }
        }
    }
}

TEST(Array, HoldsNoNothing)
{
    // Null is left out both in the initial list and in addObject, so only a is held so far.
    auto array = Array::create({ String::create("a"), nullptr });
    array->addObject(nullptr);
    array->insertObject(String::create("first"), 0);
    // An index past the end appends instead of failing, giving first, a, last.
    array->insertObject(String::create("last"), 99);
    ASSERT_EQ(array->count(), 3u);
    EXPECT_EQ(array->objectAtIndex(0)->description(), "first");
    EXPECT_EQ(array->objectAtIndex(2)->description(), "last");
}

TEST(Array, DescribesSharedMembersWithinABound)
{
    auto small = Array::create({ String::create("a"), Dictionary::create() });
    EXPECT_EQ(small->description(), "(\n    a,\n    {}\n)");

    // Sixty levels, each holding the level below twice: 2^60 leaves to write
    // out in full, a few hundred objects in memory.
    std::shared_ptr<Object> level = String::create("leaf");
    // Each round wraps the level below in an array that holds it twice, so the text doubles while
    // only a few objects are added.
    for (int i = 0; i < 60; ++i) {
        auto dictionary = Dictionary::create();
        dictionary->setObject(Array::create({ level, level }), "both");
        level = dictionary;
    }
    auto text = level->description();
    // The 64 extra characters leave room for the closing note after the limit is reached.
    EXPECT_LE(text.size(), DescriptionWriter::limit + 64);
    EXPECT_TRUE(text.ends_with("(description cut short)"));
    EXPECT_TRUE(level->isEqual(*level)) << "an object equals itself without a walk";
}
