#include "DynamicStore.h"
#include <algorithm>
#include <cerrno>
#include <libudev.h>
#include <platform/base/SystemLog.h>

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
    // The context that listens is made when the store joins a run loop, on
    // that loop's thread; this one only shows that udev can be opened.
    udev* probe = udev_new();
    if (!probe)
        return nullptr;
    udev_unref(probe);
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
    std::vector<KeyPattern> compiled;
    compiled.reserve(patterns.size());
    for (auto const& pattern : patterns) {
        auto each = KeyPattern::compile(pattern);
        if (!each)
            return false;
        compiled.push_back(std::move(*each));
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
    if (m_watch)
        return;
    if (auto opened = openMonitor(); !opened) {
        SystemLog::write(
            "DynamicStore " + m_name + " hears no power-supply events: " + opened.error().text());
        return;
    }
    m_watch = RunLoop::current().watchFileDescriptor(
        udev_monitor_get_fd(m_monitor.get()), RunLoop::FileCondition::Readable, [this] {
            // The store may be gone when this returns.
            receiveEvent();
            return true;
        });
    m_supplies = PowerSources::listSupplies().value_or(PowerSources::Supplies {});
}

ErrorOr<void> DynamicStore::openMonitor()
{
    std::unique_ptr<udev, UdevRelease> context { udev_new() };
    if (!context)
        return Error::fromErrno(errno).withContext("udev could not be opened");
    // The "udev" group carries the events that udev has finished with, so
    // that the supply's attributes are current when we read them.
    std::unique_ptr<udev_monitor, MonitorRelease> monitor { udev_monitor_new_from_netlink(
        context.get(), "udev") };
    if (!monitor)
        return Error::fromErrno(errno).withContext("udev's event socket could not be opened");
    if (int code = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "power_supply", nullptr);
        code < 0)
        return Error::fromErrno(-code).withContext("udev's events could not be narrowed to power supplies");
    if (int code = udev_monitor_enable_receiving(monitor.get()); code < 0)
        return Error::fromErrno(-code).withContext("udev's events could not be received");
    m_udev = std::move(context);
    m_monitor = std::move(monitor);
    return {};
}

void DynamicStore::removeFromRunLoop()
{
    // The watch goes first, so that the run loop no longer polls the socket
    // that the monitor closes. From inside the watch's own callback this is
    // safe too: the run loop keeps that callback until it returns.
    m_watch = nullptr;
    m_monitor = nullptr;
    m_udev = nullptr;
}

void DynamicStore::UdevRelease::operator()(udev* context) const
{
    udev_unref(context);
}

void DynamicStore::MonitorRelease::operator()(udev_monitor* monitor) const
{
    udev_monitor_unref(monitor);
}

void DynamicStore::receiveEvent()
{
    // One event for each time the socket is readable; the run loop comes
    // back while more are queued.
    std::string name;
    bool isSupplyChange = false;
    if (udev_device* device = udev_monitor_receive_device(m_monitor.get())) {
        char const* action = udev_device_get_action(device);
        char const* sysname = udev_device_get_sysname(device);
        if (action && sysname) {
            std::string_view actionName = action;
            isSupplyChange = actionName == "add" || actionName == "change" || actionName == "remove";
            name = sysname;
        }
        udev_device_unref(device);
    }
    if (isSupplyChange)
        supplyChanged(name);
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
    return std::any_of(
        m_patterns.begin(), m_patterns.end(), [&](auto const& pattern) { return pattern.matches(key); });
}

} // namespace HW
