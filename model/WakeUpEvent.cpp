#include "WakeUpEvent.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>

using namespace Base;

namespace Model {

ClassInfo const& WakeUpEvent::staticClassInfo()
{
    static ClassInfo const info { "WakeUpEvent", &QVLEvent::staticClassInfo(),
        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
            return std::make_shared<WakeUpEvent>(coder);
        } };
    return info;
}

QUORVEL_REGISTER_CLASS(WakeUpEvent);

std::string_view WakeUpEvent::type() const
{
    return QVLWakeUpEventType;
}

} // namespace Model
