#include "Localization.h"
#include "Bundle.h"
#include "FileManager.h"
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <mutex>
#include <unordered_map>

namespace Base {

extern "C" {
// GNU gettext caches lookups; bumping this counter tells it that the
// catalogues or the language changed.
extern int _nl_msg_cat_cntr;
}

namespace {

constexpr char const* textDomain = "quorvel";

// Bumped whenever the language or the catalogues change.
std::atomic<uint64_t> catalogueGeneration { 1 };

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// gettext takes a lock and reads the environment on every lookup, which
// shows when an export asks for "yes" and "no" a million times; each thread
// keeps what it looked up until the language changes.
struct LookupCache {
    uint64_t generation { 0 };
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> texts;
};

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
    if (key.empty())
        return {};
    thread_local LookupCache cache;
    if (uint64_t generation = catalogueGeneration.load(std::memory_order_acquire);
        cache.generation != generation) {
        cache.texts.clear();
        cache.generation = generation;
    }
    if (auto it = cache.texts.find(key); it != cache.texts.end())
        return it->second;
    std::string text(key);
    std::string translated;
    {
        std::lock_guard lock(localizationMutex());
        translated = ::dgettext(textDomain, text.c_str());
    }
    cache.texts.emplace(std::move(text), translated);
    return translated;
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
    catalogueGeneration.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace Base
