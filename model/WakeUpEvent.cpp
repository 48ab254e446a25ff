/*
 * Defines the wake-up event's class entry and gives the event its own type text.
 */
#include "WakeUpEvent.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(WakeUpEvent, "WakeUpEvent", Decoded)

std::string_view WakeUpEvent::type() const
{
    return QVLWakeUpEventType;
}

} // namespace Model
