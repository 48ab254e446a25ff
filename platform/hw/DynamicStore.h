#pragma once

#include "KeyPattern.h"
#include "PowerSources.h"
#include <functional>
#include <memory>
#include <platform/base/Dictionary.h>
#include <platform/base/Error.h>
#include <platform/base/RunLoop.h>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace HW {

// The store of power-source state keys: copyValue() reads a battery's
// state under its key (PowerSources::stateKeyForBattery()), and a session
// added to a run loop hears the kernel's power-supply events and tells its
// callback which of the keys it asked for have changed: a battery's own
// key when the battery changes, every battery's key when a charger comes,
// goes or changes, and the keys whose battery moved to another index when
// batteries come or go.
//
// A store belongs to the thread that adds it to its run loop: the callback
// runs there, and the store must be removed and destroyed there. Removing
// or destroying it, even from inside its own callback, ends the callbacks
// at once and closes its udev socket.
class DynamicStore {
public:
    using Callback = std::function<void(DynamicStore&, std::vector<std::string> const& changedKeys)>;

    // Nothing when udev cannot be opened.
    static std::unique_ptr<DynamicStore> create(std::string name, Callback);
    ~DynamicStore();
    DynamicStore(DynamicStore const&) = delete;
    DynamicStore& operator=(DynamicStore const&) = delete;

    std::string const& name() const { return m_name; }

    // Replaces the keys the callback hears about: the given keys, and every
    // key that one of the patterns matches as a whole (regular expressions
    // of characters, '.', sets and the repeats '*', '+' and '?': see
    // KeyPattern). An invalid pattern changes nothing and gives false.
    bool setNotificationKeys(std::vector<std::string> const& keys, std::vector<std::string> const& patterns);

    // A battery's state under its key; nothing for any other key.
    std::shared_ptr<Base::Dictionary> copyValue(std::string const& key) const;

    // Starts hearing events on the current thread's run loop; a store that
    // is already added stays where it is.
    void addToCurrentRunLoop();
    void removeFromRunLoop();

private:
    DynamicStore(std::string name, Callback callback)
        : m_name(std::move(name))
        , m_callback(std::move(callback))
    { }

    struct UdevRelease {
        void operator()(udev*) const;
    };
    struct MonitorRelease {
        void operator()(udev_monitor*) const;
    };

    Base::ErrorOr<void> openMonitor();
    void receiveEvent();
    void supplyChanged(std::string const& supplyName);
    std::vector<std::string> changedKeys(
        std::string const& supplyName, PowerSources::Supplies const& before) const;
    bool isWatched(std::string const& key) const;

    std::string m_name;
    Callback m_callback;
    std::vector<std::string> m_keys;
    std::vector<KeyPattern> m_patterns;
    // libudev's objects belong to the thread that made them, so these are
    // made when the store joins a run loop, on that loop's thread; the
    // monitor is released before the context it was made from.
    std::unique_ptr<udev, UdevRelease> m_udev;
    std::unique_ptr<udev_monitor, MonitorRelease> m_monitor;
    std::unique_ptr<Base::RunLoop::FileWatch> m_watch;
    // The supplies as the last event left them, so that a battery that has
    // gone can still be named by the index it had.
    PowerSources::Supplies m_supplies;
    // Set while the callback runs; the flag it points to tells the event
    // handler that the store was destroyed meanwhile.
    bool* m_destroyedFlag { nullptr };
};

} // namespace HW
