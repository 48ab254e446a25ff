#pragma once

#include "QVLEvent.h"

namespace Model {

// The machine has woken up.
class WakeUpEvent final : public QVLEvent {
public:
    static Base::ClassInfo const& staticClassInfo();
    Base::ClassInfo const& classInfo() const override { return staticClassInfo(); }

    WakeUpEvent() = default;
    explicit WakeUpEvent(Base::KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};

} // namespace Model
