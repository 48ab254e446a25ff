#pragma once

#include <string>
#include <string_view>

namespace Base {

// User-visible words through gettext, text domain "quorvel": the English text
// is the key, and a missing translation gives the key itself. Catalogues are
// found in the main bundle's "locale" folder.
class Localization {
public:
    static std::string localizedString(std::string_view key);

    // Switches to the catalogues under the folder (laid out as
    // <language>/LC_MESSAGES/quorvel.mo) for the language; an empty language
    // goes back to the environment's. Meant for tests and tools.
    static void useLanguage(std::string const& language, std::string const& catalogueFolder = {});
};

// The usual short form.
inline std::string localized(std::string_view key)
{
    return Localization::localizedString(key);
}

} // namespace Base
