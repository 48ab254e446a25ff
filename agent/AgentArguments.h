#pragma once

#include <string>
#include <vector>

// What MigrationAgent was started with. A program started by the desktop is
// handed arguments it did not ask for, and ours take settings as "-Key value"
// pairs: those go into the argument domain of the user defaults. Besides
// them only --help and --version are understood; anything else (a word
// without a dash, an unknown "--" option, a "-Key" without its value) is
// refused with a message.
class AgentArguments {
public:
    enum class Action {
        Convert,
        ShowHelp,
        ShowVersion,
        Refuse,
    };

    // argv without the program's name. For Convert, the settings are in
    // UserDefaults::standardUserDefaults() when this returns.
    static AgentArguments parse(std::vector<std::string> const& arguments);

    Action action { Action::Convert };
    // For Refuse: why, one line without its line end.
    std::string problem;
};
