#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <platform/base/DBusMessage.h>
#include <platform/base/Error.h>
#include <platform/base/FileDescriptor.h>
#include <span>
#include <string_view>
#include <vector>

namespace Base {

// The D-Bus wire format: messages to bytes (little-endian) and bytes to
// messages (either byte order). What comes from the bus is untrusted: every
// length, offset, padding byte, signature, name, nesting level and
// descriptor index is checked before it is used, and a message that breaks
// a rule is refused with an Error at the byte where it does. Stateless; any
// thread.
class DBusWire {
public:
    // Every message starts with this many bytes, which give its size.
    static constexpr size_t fixedHeaderSize = 16;
    static constexpr size_t maximumMessageSize = size_t(1) << 27;
    static constexpr size_t maximumArraySize = size_t(1) << 26;
    // Arrays, structs, dict entries and variants inside one another.
    static constexpr size_t maximumDepth = 64;
    // Values decoded from one message, which bounds the memory a small
    // message of many tiny values can make us spend.
    static constexpr size_t maximumValueCount = size_t(1) << 18;

    // The size of the whole message that starts with these bytes (at least
    // fixedHeaderSize of them).
    static ErrorOr<size_t> messageSize(std::span<uint8_t const> start);
    // One whole message. It takes as many descriptors from the front of
    // `descriptors` as its header says came with it.
    static ErrorOr<DBusMessage> decode(
        std::span<uint8_t const> message, std::deque<FileDescriptor>& descriptors);
    // The message under the serial given; its descriptors are not part of
    // the bytes and go beside them.
    static ErrorOr<std::vector<uint8_t>> encode(DBusMessage const&, uint32_t serial);

    // One or more complete types, 255 characters at most, nested within
    // limits (32 arrays, 32 structs).
    static bool isValidSignature(std::string_view);
    static bool isSingleCompleteType(std::string_view);
    static bool isValidObjectPath(std::string_view);
    // Interface and error names: two or more dot-separated elements.
    static bool isValidInterfaceName(std::string_view);
    static bool isValidMemberName(std::string_view);
    // Unique (":1.42") and well-known ("org.freedesktop.login1") names.
    static bool isValidBusName(std::string_view);

private:
    class Reader;
    class Writer;
};

} // namespace Base
