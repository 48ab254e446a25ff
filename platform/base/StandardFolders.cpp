/*
 * Finds the user's data, state and configuration folders from environment variables, falling back
 * to fixed places below the home directory.
 */
#include "StandardFolders.h"
#include "FileManager.h"
#include <cstdlib>

namespace Base {

namespace {

std::string baseDirectory(char const* variable, char const* fallbackBelowHome)
{
    // Testing the first character turns away empty and relative values alike: XDG_CONFIG_HOME=conf
    // still gives .config below the home directory.
    if (char const* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return FileManager::joinPath(FileManager::homeDirectory(), fallbackBelowHome);
}

} // namespace

std::string StandardFolders::applicationSupport()
{
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}

std::string StandardFolders::logs()
{
    return baseDirectory("XDG_STATE_HOME", ".local/state");
}

std::string StandardFolders::preferences()
{
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

} // namespace Base
