/*
 * Makes shared number objects and converts, prints and compares them. Integers in a small range
 * and the two booleans come from objects built once, while other values get an object of their
 * own. Code that reads a value looks at the kind first, because the kind tells which member of the
 * union is in use.
 */
#include "Number.h"
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace Base {

QUORVEL_DEFINE_CLASS(Number, "NSNumber", Never)

namespace {

constexpr int64_t smallestShared = -1;
constexpr int64_t largestShared = 1024;

} // namespace

std::shared_ptr<Number> Number::create(int64_t value)
{
    if (value >= smallestShared && value <= largestShared) {
        // Filled on the first small request, and only once even when threads race for it. Slot 0
        // holds -1 and slot 1025 holds 1024.
        static auto const shared = [] {
            std::array<std::shared_ptr<Number>, largestShared - smallestShared + 1> numbers;
            for (int64_t i = smallestShared; i <= largestShared; ++i)
                numbers[size_t(i - smallestShared)] = std::make_shared<Number>(Kind::Integer, i, 0.0);
            return numbers;
        }();
        return shared[size_t(value - smallestShared)];
    }
    return std::make_shared<Number>(Kind::Integer, value, 0.0);
}

std::shared_ptr<Number> Number::create(double value)
{
    return std::make_shared<Number>(Kind::Real, 0, value);
}

std::shared_ptr<Number> Number::createBoolean(bool value)
{
    static auto const yes = std::make_shared<Number>(Kind::Boolean, 1, 0.0);
    static auto const no = std::make_shared<Number>(Kind::Boolean, 0, 0.0);
    return value ? yes : no;
}

int64_t Number::realAsInteger() const
{
    // The final cast is defined only for values that fit, so NaN and both ends are settled first.
    // It drops the fraction: -2.9 gives -2.
    if (std::isnan(m_real))
        return 0;
    // Out-of-range reals saturate rather than invoking undefined behaviour.
    if (m_real >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (m_real <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(m_real);
}

std::string Number::description() const
{
    char buffer[64];
    if (m_kind == Kind::Real) {
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, m_real);
        return std::string(buffer, result.ptr);
    }
    auto result = std::to_chars(buffer, buffer + sizeof buffer, m_integer);
    return std::string(buffer, result.ptr);
}

bool Number::isEqual(Object const& other) const
{
    auto const* number = dynamic_cast<Number const*>(&other);
    if (!number)
        return false;
    // One real is enough to compare as doubles, so integer 2 equals real 2.0. Otherwise booleans
    // count as integers, and true equals 1.
    if (m_kind == Kind::Real || number->m_kind == Kind::Real)
        return doubleValue() == number->doubleValue();
    return m_integer == number->m_integer;
}

} // namespace Base
