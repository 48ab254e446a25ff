#pragma once

#include "Object.h"
#include <cstdint>

namespace Base {

// An instant, in seconds since 2001-01-01 00:00:00 GMT (the reference date of
// stored archives). Immutable.
class Date : public Object {
    QUORVEL_CLASS(Date, Object)

public:
    explicit Date(double secondsSinceReferenceDate)
        : m_time(secondsSinceReferenceDate)
    { }
    static std::shared_ptr<Date> now();

    double timeIntervalSinceReferenceDate() const { return m_time; }
    double timeIntervalSince1970() const { return m_time + referenceDateSince1970; }
    double timeIntervalSinceDate(Date const& other) const { return m_time - other.m_time; }

    std::string description() const override;
    bool isEqual(Object const& other) const override;

    static constexpr double referenceDateSince1970 = 978307200.0;

    // The instant in whole milliseconds since 1970, rounded to the nearest so
    // that stored fractions such as .123 print as written, and clamped to the
    // years a calendar can write.
    static int64_t millisecondsSince1970(double secondsSinceReferenceDate);

private:
    double m_time { 0 };
};

} // namespace Base
