#pragma once

#include "QVLEvent.h"

// The machine is about to sleep.
class SleepEvent final : public QVLEvent {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    SleepEvent() = default;
    explicit SleepEvent(KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};
