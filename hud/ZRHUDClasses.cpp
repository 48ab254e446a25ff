/*
 * Gathers the class records of the HUD's views and windows in one table and registers them by
 * constructing a file-level object, with no explicit call needed.
 */
#include "ZRHUDBalloonView.h"
#include "ZRHUDBox.h"
#include "ZRHUDPanel.h"
#include "ZRHUDResizer.h"
#include "ZRHUDView.h"
#include "ZRHUDWindow.h"
#include <platform/base/ClassRegistry.h>

namespace {

// The library's classes, which interface files name.
Base::ClassRegistry::ClassEntry const hudClasses[] = {
    &ZRHUDView::staticClassInfo,
    &ZRHUDBalloonView::staticClassInfo,
    &ZRHUDResizer::staticClassInfo,
    &ZRHUDBox::staticClassInfo,
    &ZRHUDWindow::staticClassInfo,
    &ZRHUDPanel::staticClassInfo,
};

Base::ClassListRegistration const registration { hudClasses };

} // namespace
