#include <platform/base/ClassRegistry.h>
#include <platform/gui/Box.h>
#include <platform/gui/Button.h>
#include <platform/gui/Control.h>
#include <platform/gui/Panel.h>
#include <platform/gui/ProgressIndicator.h>
#include <platform/gui/TextField.h>
#include <platform/gui/View.h>
#include <platform/gui/Window.h>

namespace GUI {

namespace {

// The classes of the GUI library that interface files and archives make.
Base::ClassRegistry::ClassEntry const guiClasses[] = {
    &View::staticClassInfo,
    &Control::staticClassInfo,
    &Button::staticClassInfo,
    &Box::staticClassInfo,
    &TextField::staticClassInfo,
    &ProgressIndicator::staticClassInfo,
    &Window::staticClassInfo,
    &Panel::staticClassInfo,
};

Base::ClassListRegistration const registration { guiClasses };

} // namespace

} // namespace GUI
