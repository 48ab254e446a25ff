#pragma once

#include "Output.h"
#include "TextFormat.h"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A titled block of label and value rows, the values lined up in one
// column:
//
//     Battery 1
//       Charge          80 %
//       Cycle count     112
class FieldList {
public:
    explicit FieldList(std::string title)
        : m_title(std::move(title))
    { }

    // Values come from the machine's files, so their control characters are escaped.
    void add(std::string label, std::string_view value)
    {
        m_rows.emplace_back(std::move(label), terminalText(value));
    }
    size_t labelWidth() const;
    // Values start after the widest label, or after labelWidth when that is wider,
    // so that several lists can line up.
    void writeTo(OutputBuffer&, size_t labelWidth = 0) const;

private:
    std::string m_title;
    std::vector<std::pair<std::string, std::string>> m_rows;
};
