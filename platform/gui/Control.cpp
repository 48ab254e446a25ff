/*
 * Reads a control's action and enabled flag from its keys, and sends the action through the shared
 * application. The target is a raw pointer that does not keep its object alive.
 */
#include "Control.h"
#include "Application.h"
#include <platform/base/ClassRegistry.h>
#include <platform/base/String.h>
#include <platform/base/archive/Decoder.h>

using namespace Base;
using namespace Gfx;

namespace GUI {

QUORVEL_DEFINE_CLASS(Control, "NSControl", Allocated)

bool Control::initWithCoder(Decoder& coder)
{
    if (!View::initWithCoder(coder))
        return false;
    if (auto action = coder.decodeObjectOfClassForKey<String>("action"))
        m_action = action->text();
    // A missing key must leave the default of true, so its presence is asked for first.
    if (coder.containsValueForKey("enabled"))
        m_enabled = coder.decodeBoolForKey("enabled");
    return true;
}

bool Control::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    if (name != "target")
        return View::setOutlet(name, value);
    m_target = value.get();
    return true;
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    setNeedsDisplay(true);
}

// An empty action or a disabled control gives false before the application is asked.
bool Control::sendAction()
{
    if (m_action.empty() || !m_enabled)
        return false;
    return Application::shared().sendAction(m_action, m_target, this);
}

} // namespace GUI
