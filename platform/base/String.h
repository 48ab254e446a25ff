#pragma once

#include "Mutability.h"
#include "Object.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace Base {

// A shared, immutable UTF-8 text: the string values of property lists and
// archives. Archived inline as a property-list string.
class String final : public Object {
    QUORVEL_CLASS_WITH_MUTABLE_FORM(String, Object)

public:
    explicit String(std::string text, Mutability mutability = Mutability::Immutable)
        : m_text(std::move(text))
        , m_mutability(mutability)
    { }
    static std::shared_ptr<String> create(std::string text)
    {
        return std::make_shared<String>(std::move(text));
    }

    std::string const& text() const { return m_text; }
    operator std::string_view() const { return m_text; }

    // The platform's reading of a number in text: leading blanks, an optional
    // sign and decimal digits; 0 when there are none. Saturates on overflow.
    int64_t longLongValue() const;
    int32_t intValue() const { return static_cast<int32_t>(longLongValue()); }
    double doubleValue() const;
    // True for text starting with Y, y, T, t or a non-zero digit.
    bool boolValue() const;

    std::string description() const override { return m_text; }
    bool isEqual(Object const& other) const override;

private:
    std::string m_text;
    Mutability m_mutability { Mutability::Immutable };
};

} // namespace Base
