/*
 * Builds the four kinds of D-Bus message and hands out what they carry. Each factory starts from
 * the private constructor and moves its strings and arguments in; the two reply factories instead
 * copy their addressing from the call they answer. Descriptors sit in a vector, and arguments
 * refer to them by position.
 */
#include "DBusMessage.h"

namespace Base {

DBusMessage DBusMessage::methodCall(std::string destination, std::string path, std::string interface,
    std::string member, std::vector<DBusValue> arguments)
{
    DBusMessage message(Type::MethodCall);
    message.m_destination = std::move(destination);
    message.m_path = std::move(path);
    message.m_interface = std::move(interface);
    message.m_member = std::move(member);
    message.m_arguments = std::move(arguments);
    return message;
}

DBusMessage DBusMessage::signal(
    std::string path, std::string interface, std::string member, std::vector<DBusValue> arguments)
{
    DBusMessage message(Type::Signal);
    message.m_expectsReply = false;
    message.m_path = std::move(path);
    message.m_interface = std::move(interface);
    message.m_member = std::move(member);
    message.m_arguments = std::move(arguments);
    return message;
}

DBusMessage DBusMessage::methodReturn(DBusMessage const& call, std::vector<DBusValue> arguments)
{
    DBusMessage message(Type::MethodReturn);
    message.m_expectsReply = false;
    // The caller pairs a reply with its call by this serial, so the call must already carry the
    // one its sender gave it; an unsent call still has 0.
    message.m_replySerial = call.m_serial;
    message.m_destination = call.m_sender;
    message.m_arguments = std::move(arguments);
    return message;
}

DBusMessage DBusMessage::error(DBusMessage const& call, std::string name, std::string text)
{
    DBusMessage message(Type::Error);
    message.m_expectsReply = false;
    message.m_replySerial = call.m_serial;
    message.m_destination = call.m_sender;
    message.m_errorName = std::move(name);
    message.m_arguments.push_back(DBusValue::string(std::move(text)));
    return message;
}

std::string DBusMessage::signature() const
{
    std::string result;
    for (auto const& argument : m_arguments)
        result += argument.typeSignature();
    return result;
}

std::string DBusMessage::name() const
{
    if (m_type == Type::Error)
        return m_errorName;
    // Interface is optional in a method call, so this avoids a leading dot. A method return built
    // here has neither field and yields an empty string.
    if (m_interface.empty())
        return m_member;
    return m_interface + "." + m_member;
}

uint32_t DBusMessage::appendFileDescriptor(FileDescriptor descriptor)
{
    m_descriptors.push_back(std::move(descriptor));
    // Taken after the push, so the first descriptor gets index 0.
    return uint32_t(m_descriptors.size() - 1);
}

ErrorOr<FileDescriptor> DBusMessage::takeFileDescriptor(uint32_t index)
{
    if (index >= m_descriptors.size())
        return Error("the message of " + name() + " has no file descriptor " + std::to_string(index)
            + " (it came with " + std::to_string(m_descriptors.size()) + ")");
    if (!m_descriptors[index].isValid())
        return Error("file descriptor " + std::to_string(index) + " of the message of " + name()
            + " was taken before");
    // The emptied slot stays in the vector, so the other indices still hold and
    // fileDescriptorCount() does not drop.
    return std::move(m_descriptors[index]);
}

} // namespace Base
