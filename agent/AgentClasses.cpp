/*
 * Keeps the class table in a static array, so returned spans stay valid.
 */
#include "AgentClasses.h"
#include "MigrationAgent.h"

std::span<Base::ClassRegistry::ClassEntry const> agentClasses()
{
    static Base::ClassRegistry::ClassEntry const classes[] = {
        &MigrationAgent::staticClassInfo,
    };
    return classes;
}
