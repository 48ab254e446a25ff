/*
 * Defines the sleep event's class entry and gives the event its own type text.
 */
#include "SleepEvent.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(SleepEvent, "SleepEvent", Decoded)

std::string_view SleepEvent::type() const
{
    return QVLSleepEventType;
}

} // namespace Model
