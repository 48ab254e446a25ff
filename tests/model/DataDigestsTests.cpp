/*
 * Checks the MD5 and SHA-1 functions against known digests and their text form, and then their raw
 * bytes against OpenSSL for each length from 0 to 300.
 */
#include <gtest/gtest.h>
#include <model/DataDigests.h>
#include <openssl/evp.h>
#include <platform/base/Data.h>
#include <vector>

using namespace Base;
using namespace Model;

TEST(DataDigests, KnownDigestsInBothForms)
{
    struct Case {
        // A std::string carries its length, so the last case can hold a zero byte; made from the
        // bare literal it would end there and be empty.
        std::string input;
        char const* md5;
        char const* sha1;
    };
    Case const cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        // The first digest byte is below 16: written with its leading zero.
        { "a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00",
            "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486" },
    };
    for (auto const& testCase : cases) {
        auto data = Data::fromString(testCase.input);
        EXPECT_EQ(md5HashAsString(*data), testCase.md5);
        EXPECT_EQ(sha1HashAsString(*data), testCase.sha1);
        auto raw = md5Hash(*data);
        ASSERT_EQ(raw->length(), 16u);
        EXPECT_EQ(sha1Hash(*data)->length(), 20u);
        // Room for two hexadecimal digits and the terminating zero: 0x0c becomes "0c", the start
        // of the MD5 digest of "a".
        char first[3];
        std::snprintf(first, sizeof first, "%02x", raw->bytes()[0]);
        EXPECT_EQ(std::string(testCase.md5).substr(0, 2), first) << "first byte first";
    }
}

// Every length around the padding's edges (55, 56, 63, 64 bytes a block)
// and a few blocks long, against OpenSSL's digests of the same bytes.
TEST(DataDigests, AgreeWithOpenSSLAtEveryLengthAroundTheBlockEdges)
{
    // Grows by one byte at the end of each round, so its size equals length at the top of the
    // loop.
    std::vector<uint8_t> bytes;
    // A fixed seed gives the same bytes in each run, so a failing length can be repeated.
    uint32_t seed = 12345;
    for (size_t length = 0; length <= 300; ++length) {
        auto data = Data::create(bytes);
        unsigned char md5[EVP_MAX_MD_SIZE];
        unsigned char sha1[EVP_MAX_MD_SIZE];
        unsigned int md5Length = 0;
        unsigned int sha1Length = 0;
        ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), md5, &md5Length, EVP_md5(), nullptr), 1);
        ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), sha1, &sha1Length, EVP_sha1(), nullptr), 1);
        auto ours = md5Hash(*data);
        auto oursSha1 = sha1Hash(*data);
        // Given both ends of both ranges, std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(ours->bytes().begin(), ours->bytes().end(), md5, md5 + md5Length)) << length;
        EXPECT_TRUE(std::equal(oursSha1->bytes().begin(), oursSha1->bytes().end(), sha1, sha1 + sha1Length))
            << length;
        // Unsigned arithmetic wraps modulo 2^32 by definition; bits 16 to 23 of the result become
        // the next byte.
        seed = seed * 1103515245 + 12345;
        bytes.push_back(uint8_t(seed >> 16));
    }
}
