#include <platform/base/ClassRegistry.h>
#include <platform/gfx/Color.h>

namespace Gfx {

namespace {

// The classes of the drawing library that archives and interface files make.
Base::ClassRegistry::ClassEntry const gfxClasses[] = {
    &Color::staticClassInfo,
};

Base::ClassListRegistration const registration { gfxClasses };

} // namespace

} // namespace Gfx
