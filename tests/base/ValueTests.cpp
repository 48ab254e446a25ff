#include <gtest/gtest.h>
#include <platform/base/Array.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>

TEST(String, ReadsNumbersAsThePlatformDoes)
{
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
    EXPECT_EQ(String("4294967297").intValue(), 1) << "keeps the low 32 bits";
}

TEST(Number, ConvertsLikeThePlatform)
{
    EXPECT_EQ(Number::create(2.9)->intValue(), 2);
    EXPECT_EQ(Number::create(-2.9)->intValue(), -2);
    EXPECT_EQ(Number::create(1e300)->longLongValue(), INT64_MAX);
    EXPECT_EQ(Number::create(int64_t(1) << 32 | 5)->intValue(), 5);
    EXPECT_TRUE(Number::create(0.5)->boolValue());
    EXPECT_FALSE(Number::createBoolean(false)->boolValue());
    EXPECT_TRUE(Number::create(int64_t(3))->isEqual(*Number::create(3.0)));
    // Small values are shared; others are new objects with the same value.
    EXPECT_EQ(Number::create(int64_t(100)), Number::create(int64_t(100)));
    EXPECT_TRUE(Number::create(int64_t(100000))->isEqual(*Number::create(int64_t(100000))));
}

TEST(Dictionary, KeepsInsertionOrderAndReplaces)
{
    Dictionary dictionary;
    dictionary.setObject(Number::create(int64_t(1)), "b");
    dictionary.setObject(Number::create(int64_t(2)), "a");
    dictionary.setObject(Number::create(int64_t(3)), "b");
    ASSERT_EQ(dictionary.count(), 2u);
    EXPECT_EQ(dictionary.entries()[0].key->text(), "b");
    EXPECT_EQ(dictionary.objectForKey<Number>("b")->intValue(), 3);
    dictionary.setObject(nullptr, "b");
    EXPECT_EQ(dictionary.count(), 1u);
    EXPECT_EQ(dictionary.find("b"), nullptr);
}

TEST(Array, HoldsNoNothing)
{
    auto array = Array::create({ String::create("a"), nullptr });
    array->addObject(nullptr);
    array->insertObject(String::create("first"), 0);
    array->insertObject(String::create("last"), 99);
    ASSERT_EQ(array->count(), 3u);
    EXPECT_EQ(array->objectAtIndex(0)->description(), "first");
    EXPECT_EQ(array->objectAtIndex(2)->description(), "last");
}
