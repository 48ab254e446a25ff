#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/Error.h>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

class Object;

// What an object reads its keys from while it is being made from a stored
// form: a keyed archive (KeyedUnarchiver) or an interface file. One
// initWithCoder() serves both. Missing keys read as nothing, 0 or false.
//
// Objects that are made before their keys are decoded (see ClassInfo's
// allocate) may be handed out to other objects while they decode, so that
// back-references (a view's superview, a window's delegate) resolve.
class Decoder {
public:
    virtual ~Decoder() = default;

    virtual bool containsValueForKey(std::string_view key) const = 0;
    virtual std::shared_ptr<Object> decodeObjectForKey(std::string_view key) = 0;
    virtual int32_t decodeInt32ForKey(std::string_view key) const = 0;
    virtual int64_t decodeInt64ForKey(std::string_view key) const = 0;
    virtual bool decodeBoolForKey(std::string_view key) const = 0;
    virtual double decodeDoubleForKey(std::string_view key) const = 0;
    float decodeFloatForKey(std::string_view key) const { return float(decodeDoubleForKey(key)); }
    // Bytes stored in the object itself rather than as a data object.
    virtual std::optional<std::vector<uint8_t>> decodeBytesForKey(std::string_view) const
    {
        return std::nullopt;
    }

    // The object under the key when it is a T. A value of another kind is
    // nothing, and the decoder is told (see failWithError).
    template<typename T> std::shared_ptr<T> decodeObjectOfClassForKey(std::string_view key)
    {
        auto object = decodeObjectForKey(key);
        auto cast = std::dynamic_pointer_cast<T>(object);
        if (object && !cast)
            failWithError(Error("the value for \"" + std::string(key) + "\" is of the wrong kind"));
        return cast;
    }

    // Says that what is being decoded is not acceptable. Archives are read
    // leniently (the value reads as nothing); interface files refuse to load.
    virtual void failWithError(Error) { }
};

} // namespace Base
