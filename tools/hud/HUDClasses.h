#pragma once

#include <platform/base/ClassRegistry.h>
#include <span>

// The battery HUD's own classes, which its interface file names (the charge
// bar and the controller). The program registers them from main(); a tool
// that loads the HUD's interface file does the same.
std::span<Base::ClassRegistry::ClassEntry const> batteryHUDClasses();
