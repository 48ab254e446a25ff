/*
 * Checks the whole argument list pair by pair before storing any setting, so a refused list
 * changes no defaults.
 */
#include "AgentArguments.h"
#include <platform/base/UserDefaults.h>

using namespace Base;

AgentArguments AgentArguments::parse(std::vector<std::string> const& arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--help")
        return { Action::ShowHelp, {} };
    if (arguments.size() == 1 && arguments[0] == "--version")
        return { Action::ShowVersion, {} };
    for (size_t i = 0; i < arguments.size(); ++i) {
        auto const& argument = arguments[i];
        // A lone "-" or an empty string is no key; "-5" is one.
        bool isKey = argument.size() > 1 && argument[0] == '-' && argument[1] != '-';
        if (!isKey)
            return { Action::Refuse, "unexpected argument '" + argument + "'" };
        if (i + 1 == arguments.size())
            return { Action::Refuse, "the setting '" + argument + "' has no value" };
        // Skips the value unchecked, so "-Key --help" passes as a pair.
        ++i;
    }
    UserDefaults::standardUserDefaults().setArguments(arguments);
    return { Action::Convert, {} };
}
