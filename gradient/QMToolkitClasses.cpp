#include "QMFlatGradientView.h"
#include <platform/base/ClassRegistry.h>

namespace {

// The library's classes, which interface files name.
Base::ClassRegistry::ClassEntry const toolkitClasses[] = {
    &QMFlatGradientView::staticClassInfo,
};

Base::ClassListRegistration const registration { toolkitClasses };

} // namespace
