#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace Base {

// Builds a binary property list ("bplist00") in one pass: callers add
// objects bottom-up and get a reference to each; collections take the
// references of their members. Scalars (booleans, integers, reals, dates,
// strings, data and UIDs) that are equal are stored once. finish() lays out
// the objects, the offset table and the trailer with the smallest reference
// and offset sizes that fit. Not thread-safe.
class BinaryPropertyListWriter {
public:
    using Ref = uint64_t;

    BinaryPropertyListWriter();
    ~BinaryPropertyListWriter();

    Ref addBoolean(bool);
    Ref addInteger(int64_t);
    Ref addReal(double);
    Ref addDate(double secondsSince2001);
    // UTF-8 text; written as ASCII when it is, else as UTF-16 (big-endian).
    Ref addString(std::string_view);
    Ref addData(std::span<uint8_t const>);
    Ref addUid(uint64_t);
    Ref addArray(std::span<Ref const> members);
    Ref addDictionary(std::span<Ref const> keys, std::span<Ref const> values);

    // The whole file with `top` as its root object; the writer is empty again
    // afterwards. Answers an empty vector when `top` is not an object, when a
    // collection named a member not added before it, or when a dictionary was
    // given different numbers of keys and values.
    std::vector<uint8_t> finish(Ref top);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Base
