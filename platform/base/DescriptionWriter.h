#pragma once

#include <cstddef>
#include <string>

namespace Base {

// Collects the text of a description that walks nested containers. An
// archive may share one array or dictionary many times over at every level,
// so a graph of a few hundred objects can describe itself in more text than
// any machine holds; the writer stops taking text at a fixed size and ends
// with a mark that says so, and containers stop walking once it is full.
class DescriptionWriter {
public:
    static constexpr size_t limit = 4 * 1024 * 1024;

    bool isFull() const { return m_text.size() >= limit; }
    void append(std::string_view text)
    {
        if (!isFull())
            m_text.append(text.substr(0, limit - m_text.size()));
    }
    std::string take()
    {
        if (isFull())
            m_text += "\n... (description cut short)";
        return std::move(m_text);
    }

private:
    std::string m_text {};
};

} // namespace Base
