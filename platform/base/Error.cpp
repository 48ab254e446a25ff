/*
 * Turns an error into text for people, escaping the file name and message and putting the line, or
 * failing that the byte, before the message.
 */
#include "Error.h"
#include "StringUtils.h"
#include <cstring>

namespace Base {

Error Error::fromErrno(int code)
{
    return Error(std::strerror(code), code);
}

std::string Error::textWithoutFile() const
{
    auto message = terminalText(m_message);
    if (m_line)
        return "line " + std::to_string(m_line) + ": " + message;
    // Tests whether an offset was given, not its value, so the first byte still prints as byte 0.
    if (m_byte)
        return "byte " + std::to_string(*m_byte) + ": " + message;
    return message;
}

std::string Error::text() const
{
    if (m_file.empty())
        return textWithoutFile();
    auto file = terminalText(m_file);
    auto message = terminalText(m_message);
    if (m_line)
        return file + ":" + std::to_string(m_line) + ": " + message;
    if (m_byte)
        return file + ", byte " + std::to_string(*m_byte) + ": " + message;
    return file + ": " + message;
}

} // namespace Base
