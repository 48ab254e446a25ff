#pragma once

#include <string>

namespace Base {

// The user's standard folders, as Linux programs find them: the folders the
// design names after the desktop platform's ("~/Library/Application
// Support", "~/Library/Logs", "~/Library/Preferences") are the XDG base
// directories here, and this is the one place that says so. Everything a
// program keeps inside them (a "Quorvel" folder, "Quorvel.plist") keeps its
// names and layout, so stores copied from the original platform still read.
//
// Each answer follows the environment of the moment: $XDG_DATA_HOME,
// $XDG_STATE_HOME and $XDG_CONFIG_HOME when they hold an absolute path
// (relative ones are ignored, as the XDG rules say), else ~/.local/share,
// ~/.local/state and ~/.config. Any thread may ask.
class StandardFolders {
public:
    StandardFolders() = delete;

    // "~/Library/Application Support": $XDG_DATA_HOME.
    static std::string applicationSupport();
    // "~/Library/Logs": $XDG_STATE_HOME.
    static std::string logs();
    // "~/Library/Preferences": $XDG_CONFIG_HOME.
    static std::string preferences();
};

} // namespace Base
