#include "DynamicStore.h"
#include <algorithm>
#include <gudev/gudev.h>
#include <platform/base/RunLoop.h>

using namespace Base;

namespace HW {

namespace {

std::optional<size_t> indexOf(std::vector<std::string> const& names, std::string const& name)
{
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return size_t(found - names.begin());
}

} // namespace

std::unique_ptr<DynamicStore> DynamicStore::create(std::string name, Callback callback)
{
    // A client without subsystems opens udev and nothing else; the one that
    // listens is made when the store joins a run loop, on that loop's thread.
    GUdevClient* probe = g_udev_client_new(nullptr);
    if (!probe)
        return nullptr;
    g_object_unref(probe);
    return std::unique_ptr<DynamicStore>(new DynamicStore(std::move(name), std::move(callback)));
}

DynamicStore::~DynamicStore()
{
    removeFromRunLoop();
    if (m_destroyedFlag)
        *m_destroyedFlag = true;
}

bool DynamicStore::setNotificationKeys(
    std::vector<std::string> const& keys, std::vector<std::string> const& patterns)
{
    std::vector<std::regex> compiled;
    compiled.reserve(patterns.size());
    for (auto const& pattern : patterns) {
        // std::regex reports a bad pattern only by throwing.
        try {
            compiled.emplace_back(pattern, std::regex::ECMAScript);
        } catch (std::regex_error const&) {
            return false;
        }
    }
    m_keys = keys;
    m_patterns = std::move(compiled);
    return true;
}

std::shared_ptr<Dictionary> DynamicStore::copyValue(std::string const& key) const
{
    auto index = PowerSources::batteryIndexForStateKey(key);
    return index ? PowerSources::copyPowerSourceState(*index) : nullptr;
}

void DynamicStore::addToCurrentRunLoop()
{
    if (m_client)
        return;
    // GUdev delivers its events on the main context that is the thread
    // default when the client is made.
    m_context = g_main_context_ref(RunLoop::current().context());
    char const* const subsystems[] = { "power_supply", nullptr };
    g_main_context_push_thread_default(m_context);
    m_client = g_udev_client_new(subsystems);
    g_main_context_pop_thread_default(m_context);
    m_handlerID = g_signal_connect(m_client, "uevent", G_CALLBACK(handleUevent), this);
    m_supplies = PowerSources::listSupplies().value_or(PowerSources::Supplies {});
}

void DynamicStore::removeFromRunLoop()
{
    if (!m_client)
        return;
    g_signal_handler_disconnect(m_client, m_handlerID);
    if (m_destroyedFlag) {
        // We are inside the client's own signal emission: let it finish
        // with the client before the last reference goes.
        GSource* release = g_idle_source_new();
        g_source_set_callback(
            release,
            [](gpointer client) -> gboolean {
                g_object_unref(client);
                return G_SOURCE_REMOVE;
            },
            m_client, nullptr);
        g_source_attach(release, m_context);
        g_source_unref(release);
    } else {
        g_object_unref(m_client);
    }
    g_main_context_unref(m_context);
    m_client = nullptr;
    m_context = nullptr;
    m_handlerID = 0;
}

void DynamicStore::handleUevent(GUdevClient*, char const* action, GUdevDevice* device, void* store)
{
    char const* name = g_udev_device_get_name(device);
    if (!action || !name)
        return;
    std::string_view actionName = action;
    if (actionName == "add" || actionName == "change" || actionName == "remove")
        static_cast<DynamicStore*>(store)->supplyChanged(name);
}

void DynamicStore::supplyChanged(std::string const& supplyName)
{
    auto before = std::move(m_supplies);
    m_supplies = PowerSources::listSupplies().value_or(PowerSources::Supplies {});
    auto keys = changedKeys(supplyName, before);
    std::erase_if(keys, [this](auto const& key) { return !isWatched(key); });
    if (keys.empty())
        return;

    // The callback may destroy the store, and with it m_callback.
    auto callback = m_callback;
    bool* outerFlag = m_destroyedFlag;
    bool destroyed = false;
    m_destroyedFlag = &destroyed;
    callback(*this, keys);
    if (destroyed) {
        if (outerFlag)
            *outerFlag = true;
        return;
    }
    m_destroyedFlag = outerFlag;
}

std::vector<std::string> DynamicStore::changedKeys(
    std::string const& supplyName, PowerSources::Supplies const& before) const
{
    auto const& now = m_supplies.batteries;
    auto const& then = before.batteries;
    std::vector<bool> changed(std::max(now.size(), then.size()), false);

    if (auto index = indexOf(now, supplyName))
        changed[*index] = true;
    else if (auto index = indexOf(then, supplyName))
        changed[*index] = true;

    // A battery that comes or goes moves those after it to other indices.
    for (size_t i = 0; i < changed.size(); ++i) {
        if (i >= now.size() || i >= then.size() || now[i] != then[i])
            changed[i] = true;
    }

    if (indexOf(m_supplies.chargers, supplyName) || indexOf(before.chargers, supplyName))
        std::fill(changed.begin(), changed.begin() + ptrdiff_t(now.size()), true);

    std::vector<std::string> keys;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (changed[i])
            keys.push_back(PowerSources::stateKeyForBattery(int32_t(i)));
    }
    return keys;
}

bool DynamicStore::isWatched(std::string const& key) const
{
    if (std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end())
        return true;
    // Matching throws only when a pattern is too costly for the key; such a
    // pattern matches nothing.
    return std::any_of(m_patterns.begin(), m_patterns.end(), [&](auto const& pattern) {
        try {
            return std::regex_match(key, pattern);
        } catch (std::regex_error const&) {
            return false;
        }
    });
}

} // namespace HW
