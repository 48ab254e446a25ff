#include "SleepEvent.h"
#include "Constants.h"
#include <platform/base/ClassRegistry.h>

using namespace Base;

namespace Model {

ClassInfo const& SleepEvent::staticClassInfo()
{
    static ClassInfo const info { "SleepEvent", &QVLEvent::staticClassInfo(),
        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
            return std::make_shared<SleepEvent>(coder);
        } };
    return info;
}

QUORVEL_REGISTER_CLASS(SleepEvent);

std::string_view SleepEvent::type() const
{
    return QVLSleepEventType;
}

} // namespace Model
