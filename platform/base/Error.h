#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Base {

// Why something could not be read or loaded (a file, an archive, a property
// list, an interface file, a machine's files, a window system), and where:
// the file, and in it the line or the byte where the reader stopped. The
// system's error number is kept when the system gave one (ENOENT for a
// missing file), so that callers can tell a missing file from a broken one
// without parsing text. Messages are plain English sentences without a
// final full stop; text() puts the place in front, as compilers do:
//
//   MigrationAgent.xml:3: unknown class "MigrationAgent"
//   a.monitoringsession, byte 1968: the property list ends early or ...
//
// A value type; cheap to move.
class Error {
public:
    explicit Error(std::string message, int code = 0)
        : m_message(std::move(message))
        , m_code(code)
    { }
    // The system's words for an error number ("No such file or directory").
    static Error fromErrno(int code);

    std::string const& message() const { return m_message; }
    // The system's error number behind the failure, or 0.
    int code() const { return m_code; }
    std::string const& file() const { return m_file; }
    // 1-based; 0 when the place is not a line.
    size_t line() const { return m_line; }
    std::optional<uint64_t> byte() const { return m_byte; }

    // Where it happened; a place already given is kept, so that the reader
    // that knows best (the innermost) names it.
    Error& inFile(std::string file)
    {
        if (m_file.empty())
            m_file = std::move(file);
        return *this;
    }
    Error& atLine(size_t line)
    {
        if (!m_line)
            m_line = line;
        return *this;
    }
    Error& atByte(uint64_t byte)
    {
        if (!m_byte)
            m_byte = byte;
        return *this;
    }
    // Puts a sentence in front of the message: "not a monitoring session: …".
    Error& withContext(std::string const& context)
    {
        m_message = context + ": " + m_message;
        return *this;
    }

    // The place (when there is one), then the message, for people: the file
    // name and the message may hold outside input, so their control
    // characters are escaped (see terminalText); file() and message() are
    // as given.
    std::string text() const;
    // The place within the file ("byte 2000: ", "line 3: ") and the
    // message, for callers that name the file themselves.
    std::string textWithoutFile() const;

private:
    std::string m_message;
    int m_code { 0 };
    std::string m_file;
    size_t m_line { 0 };
    std::optional<uint64_t> m_byte;
};

// A value, or the Error that kept it from being had.
template<typename T> class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value)
        : m_value(std::move(value))
    { }
    ErrorOr(Error error)
        : m_value(std::move(error))
    { }

    bool isError() const { return std::holds_alternative<Error>(m_value); }
    explicit operator bool() const { return !isError(); }

    T& value() & { return std::get<T>(m_value); }
    T const& value() const& { return std::get<T>(m_value); }
    T&& value() && { return std::get<T>(std::move(m_value)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error& error() & { return std::get<Error>(m_value); }
    Error const& error() const& { return std::get<Error>(m_value); }
    Error&& error() && { return std::get<Error>(std::move(m_value)); }

    // The value, or the fallback when there is an error.
    T valueOr(T fallback) && { return isError() ? std::move(fallback) : std::get<T>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template<> class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error)
        : m_error(std::move(error))
    { }

    bool isError() const { return m_error.has_value(); }
    explicit operator bool() const { return !isError(); }
    Error& error() & { return *m_error; }
    Error const& error() const& { return *m_error; }
    Error&& error() && { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

} // namespace Base
