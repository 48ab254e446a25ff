#pragma once

#include <platform/base/ClassRegistry.h>
#include <span>

// The migration agent's own classes, which its interface file names
// (MigrationAgent, the application's delegate). The program registers them
// from main(); a tool that loads the agent's interface file does the same.
std::span<Base::ClassRegistry::ClassEntry const> agentClasses();
