#include "Error.h"
#include <cstring>

namespace Base {

Error Error::fromErrno(int code)
{
    return Error(std::strerror(code), code);
}

std::string Error::textWithoutFile() const
{
    if (m_line)
        return "line " + std::to_string(m_line) + ": " + m_message;
    if (m_byte)
        return "byte " + std::to_string(*m_byte) + ": " + m_message;
    return m_message;
}

std::string Error::text() const
{
    if (m_file.empty())
        return textWithoutFile();
    if (m_line)
        return m_file + ":" + std::to_string(m_line) + ": " + m_message;
    if (m_byte)
        return m_file + ", byte " + std::to_string(*m_byte) + ": " + m_message;
    return m_file + ": " + m_message;
}

} // namespace Base
