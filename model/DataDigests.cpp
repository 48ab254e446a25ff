/*
 * Computes the MD5 or SHA-1 digest of a buffer and returns it as raw bytes or as hexadecimal text.
 * md5() and sha1() hand eachBlock() a lambda that captures their running state; eachBlock() calls
 * it for the 64-byte blocks in message order, and the state left after the last one becomes the
 * digest. The text forms are built from the raw forms, so the two agree. Nothing mutable is shared
 * between calls.
 */
#include "DataDigests.h"
#include <array>
#include <bit>
#include <cstring>
#include <platform/base/Data.h>
#include <span>

using namespace Base;

namespace Model {

namespace {

// MD5 and SHA-1 are computed here rather than by a cryptography library:
// a run of the command-line tool takes one digest, and loading and setting
// up such a library cost a quarter of the run's time and a third of its
// memory. The tests check both against an independent implementation.

// Feeds the message to a block function in 64-byte blocks, with the padding
// both digests share: a one bit, zeros, and the length in bits in the last
// eight bytes, little-endian for MD5 and big-endian for SHA-1.
template<typename Block> void eachBlock(std::span<uint8_t const> message, bool bigEndianLength, Block block)
{
    // Division rounds down to full blocks, which are read in place without copying: 150 bytes give
    // whole = 128 and leave rest = 22 for the tail.
    size_t whole = message.size() / 64 * 64;
    for (size_t offset = 0; offset < whole; offset += 64)
        block(message.data() + offset);
    // Two blocks long, the most the padding can need; the zero fill supplies the padding's zeros.
    std::array<uint8_t, 128> tail {};
    size_t rest = message.size() - whole;
    // An empty message may have a null data pointer, which memcpy must not be given even for a
    // size of 0.
    if (rest)
        std::memcpy(tail.data(), message.data() + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the length take nine bytes. With rest = 55 they just fill one block (55 +
    // 1 + 8 = 64); with 56 they spill into a second.
    size_t tailSize = rest < 56 ? 64 : 128;
    // Counts the message without its padding, and widens before multiplying so that a 32-bit
    // size_t cannot overflow.
    uint64_t bits = uint64_t(message.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        // Takes the lowest byte first. For a 3-byte message bits is 24, and that byte lands in
        // tail[56] for MD5 and in tail[63] for SHA-1.
        auto byte = uint8_t(bits >> (8 * i));
        tail[bigEndianLength ? tailSize - 1 - i : tailSize - 8 + i] = byte;
    }
    // Runs at least once, so an empty message is digested as one block of padding.
    for (size_t offset = 0; offset < tailSize; offset += 64)
        block(tail.data() + offset);
}

std::array<uint8_t, 16> md5(std::span<uint8_t const> message)
{
    // Indexed by step number, as are the shifts below, so the order of both tables is part of the
    // algorithm.
    static constexpr uint32_t sines[64] = {
        0xd76aa478,
        0xe8c7b756,
        0x242070db,
        0xc1bdceee,
        0xf57c0faf,
        0x4787c62a,
        0xa8304613,
        0xfd469501,
        0x698098d8,
        0x8b44f7af,
        0xffff5bb1,
        0x895cd7be,
        0x6b901122,
        0xfd987193,
        0xa679438e,
        0x49b40821,
        0xf61e2562,
        0xc040b340,
        0x265e5a51,
        0xe9b6c7aa,
        0xd62f105d,
        0x02441453,
        0xd8a1e681,
        0xe7d3fbc8,
        0x21e1cde6,
        0xc33707d6,
        0xf4d50d87,
        0x455a14ed,
        0xa9e3e905,
        0xfcefa3f8,
        0x676f02d9,
        0x8d2a4c8a,
        0xfffa3942,
        0x8771f681,
        0x6d9d6122,
        0xfde5380c,
        0xa4beea44,
        0x4bdecfa9,
        0xf6bb4b60,
        0xbebfbc70,
        0x289b7ec6,
        0xeaa127fa,
        0xd4ef3085,
        0x04881d05,
        0xd9d4d039,
        0xe6db99e5,
        0x1fa27cf8,
        0xc4ac5665,
        0xf4292244,
        0x432aff97,
        0xab9423a7,
        0xfc93a039,
        0x655b59c3,
        0x8f0ccc92,
        0xffeff47d,
        0x85845dd1,
        0x6fa87e4f,
        0xfe2ce6e0,
        0xa3014314,
        0x4e0811a1,
        0xf7537e82,
        0xbd3af235,
        0x2ad7d2bb,
        0xeb86d391,
    };
    static constexpr int shifts[64] = {
        7,
        12,
        17,
        22,
        7,
        12,
        17,
        22,
        7,
        12,
        17,
        22,
        7,
        12,
        17,
        22,
        5,
        9,
        14,
        20,
        5,
        9,
        14,
        20,
        5,
        9,
        14,
        20,
        5,
        9,
        14,
        20,
        4,
        11,
        16,
        23,
        4,
        11,
        16,
        23,
        4,
        11,
        16,
        23,
        4,
        11,
        16,
        23,
        6,
        10,
        15,
        21,
        6,
        10,
        15,
        21,
        6,
        10,
        15,
        21,
        6,
        10,
        15,
        21,
    };
    uint32_t state[4] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
    eachBlock(message, false, [&](uint8_t const* block) {
        uint32_t words[16];
        // Builds little-endian words byte by byte, whatever the host's byte order or the block's
        // alignment: 01 02 03 04 becomes 0x04030201. The casts keep the shift by 24 out of a
        // signed int's sign bit.
        for (int i = 0; i < 16; ++i)
            words[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8
                | uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t mixed;
            int word;
            if (i < 16) {
                // A bitwise choice: where b has a one the bit comes from c, elsewhere from d.
                mixed = (b & c) | (~b & d);
                word = i;
            } else if (i < 32) {
                mixed = (d & b) | (~d & c);
                // The odd multiplier makes each round visit all sixteen words once in a new order;
                // here i = 16, 17, 18 pick words 1, 6, 11.
                word = (5 * i + 1) % 16;
            } else if (i < 48) {
                mixed = b ^ c ^ d;
                word = (3 * i + 5) % 16;
            } else {
                mixed = c ^ (b | ~d);
                word = (7 * i) % 16;
            }
            // The old d is saved because it becomes a last, after the sum has used the old a.
            uint32_t next = d;
            d = c;
            c = b;
            b += std::rotl(a + mixed + sines[i] + words[word], shifts[i]);
            a = next;
        }
        // Adds the block's result to the state it started from, wrapping modulo 2^32, so later
        // blocks depend on earlier ones.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    });
    std::array<uint8_t, 16> digest;
    // Lowest byte of each word first: digest[5] is state[1] >> 8.
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::array<uint8_t, 20> sha1(std::span<uint8_t const> message)
{
    uint32_t state[5] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0 };
    eachBlock(message, true, [&](uint8_t const* block) {
        uint32_t words[80];
        for (int i = 0; i < 16; ++i)
            words[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16
                | uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
        // Stretches 16 words to 80. Each new word uses earlier ones, so the loop must run upwards:
        // words[16] comes from words 13, 8, 2 and 0.
        for (int i = 16; i < 80; ++i)
            words[i] = std::rotl(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t mixed;
            uint32_t constant;
            if (i < 20) {
                mixed = (b & c) | (~b & d);
                constant = 0x5a827999;
            } else if (i < 40) {
                mixed = b ^ c ^ d;
                constant = 0x6ed9eba1;
            } else if (i < 60) {
                // A majority vote: a bit is set where at least two of b, c and d have it.
                mixed = (b & c) | (b & d) | (c & d);
                constant = 0x8f1bbcdc;
            } else {
                mixed = b ^ c ^ d;
                constant = 0xca62c1d6;
            }
            // Computed before the moves below, which overwrite e and a.
            uint32_t next = std::rotl(a, 5) + mixed + e + constant + words[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    });
    std::array<uint8_t, 20> digest;
    // Highest byte of each word first, the reverse of md5(): digest[4] is state[1] >> 24.
    for (int i = 0; i < 20; ++i)
        digest[i] = uint8_t(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string hexadecimal(Data const& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.length() * 2);
    for (uint8_t byte : digest.bytes()) {
        // High half first, and a leading zero is kept: 0x0a gives "0a".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

std::shared_ptr<Data> md5Hash(Data const& data)
{
    auto digest = md5(data.bytes());
    return Data::create({ digest.data(), digest.size() });
}

std::string md5HashAsString(Data const& data)
{
    // The temporary pointer lives until the full expression ends, so the digest outlasts the
    // conversion.
    return hexadecimal(*md5Hash(data));
}

std::shared_ptr<Data> sha1Hash(Data const& data)
{
    auto digest = sha1(data.bytes());
    return Data::create({ digest.data(), digest.size() });
}

std::string sha1HashAsString(Data const& data)
{
    return hexadecimal(*sha1Hash(data));
}

} // namespace Model
