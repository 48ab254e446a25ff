#pragma once

#include <span>
#include <string_view>

namespace Base {

struct ClassInfo;

// What the archive of one class holds, for KeyedArchiver::rewritesUnchanged():
// the keys its encodeWithCoder() writes, in that order, each with what its
// decoder makes of the value there. A shape is a promise the class keeps on
// both sides: it decodes exactly these values and writes them back as they
// were read. Shapes are static and immortal, like ClassInfos.
struct ArchiveShape {
    enum class Value : unsigned char {
        // Objects of the elements' shapes, in an array, written with
        // KeyedArchiver::encodeArray() (mutable); the decoder keeps every
        // member of their classes.
        ObjectList,
        // A String, written with encodeObject(); nothing when absent.
        StringOrNothing,
        // A CalendarDate, written with encodeObject().
        CalendarDate,
        // A Dictionary of texts to strings, numbers and booleans, written
        // with encodeObject().
        Dictionary,
    };
    struct Member {
        std::string_view key;
        Value value { Value::StringOrNothing };
        // For an ObjectList: the shapes its members may have, each of
        // another class.
        std::span<ArchiveShape const* const> elements {};
    };

    ClassInfo const* info { nullptr };
    std::span<Member const> members;
};

} // namespace Base
