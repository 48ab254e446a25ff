#pragma once

#include <cstdint>
#include <memory>
#include <platform/base/Error.h>
#include <platform/base/Object.h>
#include <span>
#include <string>

namespace Base {

// Plain property lists (XML or binary) as objects: dictionaries, arrays,
// strings, numbers, data and dates. Used for settings files and resource
// tables; keyed archives have their own reader. The error of a file that is
// not a property list names the file.
class PropertyList {
public:
    static ErrorOr<std::shared_ptr<Object>> read(std::span<uint8_t const>);
    static ErrorOr<std::shared_ptr<Object>> readFile(std::string const& path);
    // An XML property list of the object graph (the same kinds as above).
    static std::string toXML(Object const&);
};

} // namespace Base
