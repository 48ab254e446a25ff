#pragma once

#include "QVLEvent.h"

namespace Model {

// The machine is about to sleep.
class SleepEvent final : public QVLEvent {
public:
    static Base::ClassInfo const& staticClassInfo();
    Base::ClassInfo const& classInfo() const override { return staticClassInfo(); }

    SleepEvent() = default;
    explicit SleepEvent(Base::KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};

} // namespace Model
