#pragma once

#include <cstdint>
#include <string_view>

namespace Base {

// The keys a keyed archive uses for the platform's own values, which the
// archiver writes and the unarchiver reads itself.
enum class ArchiveKey : uint8_t {
    Class,
    Objects,
    Keys,
    Time,
    TimeZone,
    Format,
    ZoneName,
    Data,
    String,
};

inline constexpr std::string_view archiveKeyNames[] = { "$class", "NS.objects", "NS.keys", "NS.time",
    "NS.timezone", "NS.format", "NS.name", "NS.data", "NS.string" };

constexpr std::string_view nameOf(ArchiveKey key)
{
    return archiveKeyNames[size_t(key)];
}

} // namespace Base
