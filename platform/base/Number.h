#pragma once

#include "Object.h"
#include <cstdint>

namespace Base {

// A shared, immutable number: a boolean, a 64-bit integer or a double, read
// back with the platform's conversions (a real's integer value is truncated
// toward zero, an integer's 32-bit value keeps its low 32 bits). Archived
// inline as a property-list number. A number holds one value of its kind, so
// a decoded archive's many numbers take as little room as they can.
class Number final : public Object {
    QUORVEL_CLASS(Number, Object)

public:
    enum class Kind : uint8_t {
        Boolean,
        Integer,
        Real,
    };

    // Small integers and the two booleans are made once and shared, as they
    // fill every battery reading.
    static std::shared_ptr<Number> create(int64_t);
    static std::shared_ptr<Number> create(double);
    static std::shared_ptr<Number> create(int value) { return create(int64_t(value)); }
    static std::shared_ptr<Number> createBoolean(bool);

    // A real is made from `real`, a boolean or an integer from `integer`.
    Number(Kind kind, int64_t integer, double real)
        : m_kind(kind)
    {
        if (kind == Kind::Real)
            m_real = real;
        else
            m_integer = integer;
    }

    Kind kind() const { return m_kind; }
    int64_t longLongValue() const { return m_kind == Kind::Real ? realAsInteger() : m_integer; }
    int32_t intValue() const { return static_cast<int32_t>(longLongValue()); }
    double doubleValue() const { return m_kind == Kind::Real ? m_real : double(m_integer); }
    bool boolValue() const { return m_kind == Kind::Real ? m_real != 0 : m_integer != 0; }

    std::string description() const override;
    bool isEqual(Object const& other) const override;

private:
    int64_t realAsInteger() const;

    union {
        int64_t m_integer { 0 };
        double m_real;
    };
    Kind m_kind { Kind::Integer };
};

} // namespace Base
