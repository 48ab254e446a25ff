#pragma once

#include "DBusValue.h"
#include "Error.h"
#include "FileDescriptor.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Base {

// A message of the D-Bus protocol: a method call, the return or the error
// that answers one, or a signal; its header fields (empty when absent), its
// arguments and the unix file descriptors that travel with it. A message
// owns its descriptors and closes those not taken when it goes. Move-only;
// used on one thread at a time.
class DBusMessage {
public:
    enum class Type : uint8_t {
        MethodCall = 1,
        MethodReturn = 2,
        Error = 3,
        Signal = 4,
    };

    static DBusMessage methodCall(std::string destination, std::string path, std::string interface,
        std::string member, std::vector<DBusValue> arguments = {});
    static DBusMessage signal(
        std::string path, std::string interface, std::string member, std::vector<DBusValue> arguments = {});
    // The return or the error that answers the call.
    static DBusMessage methodReturn(DBusMessage const& call, std::vector<DBusValue> arguments = {});
    static DBusMessage error(DBusMessage const& call, std::string name, std::string text);

    DBusMessage(DBusMessage&&) = default;
    DBusMessage& operator=(DBusMessage&&) = default;

    Type type() const { return m_type; }
    // A method call that wants no reply (the NO_REPLY_EXPECTED flag).
    bool expectsReply() const { return m_expectsReply; }
    void setExpectsReply(bool expects) { m_expectsReply = expects; }
    // The number the sender gave the message; 0 until it is sent.
    uint32_t serial() const { return m_serial; }
    // For a return or an error: the serial of the call it answers.
    std::optional<uint32_t> replySerial() const { return m_replySerial; }
    std::string const& path() const { return m_path; }
    std::string const& interface() const { return m_interface; }
    std::string const& member() const { return m_member; }
    std::string const& errorName() const { return m_errorName; }
    std::string const& destination() const { return m_destination; }
    std::string const& sender() const { return m_sender; }

    std::vector<DBusValue> const& arguments() const { return m_arguments; }
    void append(DBusValue argument) { m_arguments.push_back(std::move(argument)); }
    // The arguments' types one after another, such as "ssss".
    std::string signature() const;
    // "interface.member", or the error's name, for messages that name one.
    std::string name() const;

    // Adds a descriptor to send with the message; a DBusValue::unixFd() of
    // the answered index refers to it.
    uint32_t appendFileDescriptor(FileDescriptor);
    size_t fileDescriptorCount() const { return m_descriptors.size(); }
    // The descriptor a unix fd argument refers to, which the caller then
    // owns; an Error when the index is out of range or it was taken before.
    ErrorOr<FileDescriptor> takeFileDescriptor(uint32_t index);
    std::vector<FileDescriptor> const& fileDescriptors() const { return m_descriptors; }

private:
    explicit DBusMessage(Type type)
        : m_type(type)
    { }

    Type m_type { Type::MethodCall };
    bool m_expectsReply { true };
    uint32_t m_serial { 0 };
    std::optional<uint32_t> m_replySerial;
    std::string m_path;
    std::string m_interface;
    std::string m_member;
    std::string m_errorName;
    std::string m_destination;
    std::string m_sender;
    std::vector<DBusValue> m_arguments;
    std::vector<FileDescriptor> m_descriptors;

    friend class DBusWire;
};

} // namespace Base
