#pragma once

#include "QVLEvent.h"

// The machine has woken up.
class WakeUpEvent final : public QVLEvent {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    WakeUpEvent() = default;
    explicit WakeUpEvent(KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};
