// Feeds arbitrary bytes to the D-Bus message reader as a bus could send
// them: the size the fixed header gives, then the whole message with four
// descriptors at hand. A message that reads must write out again and read
// back the same; anything else stops the run.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <platform/base/internal/DBusWire.h>
#include <span>

using namespace Base;

namespace {

bool sameMessage(DBusMessage const& a, DBusMessage const& b)
{
    return a.type() == b.type() && a.expectsReply() == b.expectsReply() && a.serial() == b.serial()
        && a.replySerial() == b.replySerial() && a.path() == b.path() && a.interface() == b.interface()
        && a.member() == b.member() && a.errorName() == b.errorName() && a.destination() == b.destination()
        && a.sender() == b.sender() && a.arguments() == b.arguments()
        && a.fileDescriptorCount() == b.fileDescriptorCount();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* bytes, size_t size)
{
    std::span<uint8_t const> input { bytes, size };
    if (size >= DBusWire::fixedHeaderSize)
        (void)DBusWire::messageSize(input);
    std::deque<FileDescriptor> descriptors(4);
    auto message = DBusWire::decode(input, descriptors);
    // Types past the four known are read, and left alone by the connection.
    if (message.isError() || uint8_t(message->type()) > uint8_t(DBusMessage::Type::Signal))
        return 0;
    auto written = DBusWire::encode(*message, message->serial());
    if (written.isError())
        __builtin_trap();
    std::deque<FileDescriptor> again(message->fileDescriptorCount());
    auto reread = DBusWire::decode(*written, again);
    if (reread.isError() || !sameMessage(*message, *reread))
        __builtin_trap();
    return 0;
}
