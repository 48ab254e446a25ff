#include "Localization.h"
#include "Bundle.h"
#include "FileManager.h"
#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <mutex>

extern "C" {
// GNU gettext caches lookups; bumping this counter tells it that the
// catalogues or the language changed.
extern int _nl_msg_cat_cntr;
}

namespace {

constexpr char const* textDomain = "quorvel";

std::mutex& localizationMutex()
{
    static std::mutex mutex;
    return mutex;
}

void bindOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::setlocale(LC_MESSAGES, "");
        auto folder = FileManager::joinPath(Bundle::mainBundle().resourcePath(), "locale");
        ::bindtextdomain(textDomain, folder.c_str());
        ::bind_textdomain_codeset(textDomain, "UTF-8");
    });
}

} // namespace

std::string Localization::localizedString(std::string_view key)
{
    bindOnce();
    std::string text(key);
    if (text.empty())
        return text;
    std::lock_guard lock(localizationMutex());
    return ::dgettext(textDomain, text.c_str());
}

void Localization::useLanguage(std::string const& language, std::string const& catalogueFolder)
{
    bindOnce();
    std::lock_guard lock(localizationMutex());
    if (!catalogueFolder.empty())
        ::bindtextdomain(textDomain, catalogueFolder.c_str());
    if (language.empty()) {
        ::unsetenv("LANGUAGE");
    } else {
        // gettext ignores LANGUAGE under the plain "C" locale.
        if (char const* current = std::setlocale(LC_MESSAGES, nullptr);
            !current || std::string_view(current) == "C" || std::string_view(current) == "POSIX")
            std::setlocale(LC_MESSAGES, "C.UTF-8");
        ::setenv("LANGUAGE", language.c_str(), 1);
    }
    ++_nl_msg_cat_cntr;
}
