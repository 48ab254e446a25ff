#pragma once

#include "QVLEvent.h"

namespace Model {

// The machine is about to sleep.
class SleepEvent final : public QVLEvent {
    QUORVEL_CLASS(SleepEvent, QVLEvent)

public:
    SleepEvent() = default;
    explicit SleepEvent(Base::KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};

} // namespace Model
