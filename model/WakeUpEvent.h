#pragma once

#include "QVLEvent.h"

namespace Model {

// The machine has woken up.
class WakeUpEvent final : public QVLEvent {
    QUORVEL_CLASS(WakeUpEvent, QVLEvent)

public:
    WakeUpEvent() = default;
    explicit WakeUpEvent(Base::KeyedUnarchiver& coder)
        : QVLEvent(coder)
    { }

    std::string_view type() const override;
};

} // namespace Model
