#pragma once

#include "DesktopNotifier.h"
#include "LowBatteryWatch.h"
#include <memory>
#include <optional>
#include <platform/base/Object.h>
#include <platform/gfx/Rect.h>
#include <platform/gui/ApplicationDelegate.h>
#include <string>
#include <string_view>
#include <vector>

namespace GUI {
class TextField;
class Window;
} // namespace GUI
namespace Model {
class Battery;
class LocalBatteryManager;
} // namespace Model

class ChargeBar;
class ChargeHistoryView;
class SizeWatcher;

// The battery HUD's application delegate, made by its interface file with
// outlets to the first battery's row (charge, state and time labels and the
// charge bar) and to the details label below the separator. On launch it
// monitors every battery of the machine, each with a row of its own (rows
// after the first are copies of the first, the window growing to hold
// them), reading each on kernel events and on the "QVLProbeInterval" timer
// whatever the power source, and shows every reading as it comes; closing
// the HUD ends the program, keeping its frame in the settings
// ("QVLHUDFrame") for the next start, where it is restored within the
// screen. A battery that runs low on battery power is told of once per
// discharge through the desktop's notification service. Under each charge
// bar a graph shows the last "QVLHUDHistoryHours" of the battery's charge,
// from the store's sessions read at launch and the HUD's own readings; the
// graphs take the height the window has beyond its least, and are left out
// where that is too little to read them. Main thread only.
class BatteryHUDController final : public Base::Object, public GUI::ApplicationDelegate {
    QUORVEL_CLASS(BatteryHUDController, Base::Object)

public:
    BatteryHUDController() = default;
    ~BatteryHUDController() override;

    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;

    void applicationDidFinishLaunching(Base::Notification const&) override;
    void applicationWillTerminate(Base::Notification const&) override;
    bool applicationShouldTerminateAfterLastWindowClosed(GUI::Application&) override { return true; }

    // Shows every battery's state now.
    void update();

    struct Row {
        std::shared_ptr<GUI::TextField> charge;
        std::shared_ptr<GUI::TextField> state;
        std::shared_ptr<GUI::TextField> time;
        std::shared_ptr<ChargeBar> bar;
        std::shared_ptr<Model::LocalBatteryManager> manager;
        std::shared_ptr<ChargeHistoryView> graph;
    };
    std::vector<Row> const& rows() const { return m_rows; }
    std::shared_ptr<GUI::TextField> const& detailsLabel() const { return m_detailsLabel; }

    // The charge, in percent, at which a discharging battery is warned of:
    // the setting under lowBatteryThresholdKey when it lies from 1 to 99,
    // else this.
    static constexpr int32_t lowBatteryThreshold = 10;
    static constexpr std::string_view lowBatteryThresholdKey = "QVLLowBatteryThreshold";

    // The hours of charge the graphs show: the setting under historyHoursKey
    // when it lies from 0 (no graph) to maximumHistoryHours, else this.
    static constexpr int32_t defaultHistoryHours = 3;
    static constexpr int32_t maximumHistoryHours = 24;
    static constexpr std::string_view historyHoursKey = "QVLHUDHistoryHours";
    static int32_t historyHours();
    // A graph's height at the window's default size, and the space between
    // it and the charge bar above, in points at a text scale of 1: the room
    // the interface file leaves under the first bar.
    static constexpr float graphHeight = 36;
    static constexpr float graphGap = 4;

    // What the details label says of one battery: power, health, capacity
    // and cycles, each left out when not known.
    static std::string detailsLine(Model::Battery const&, bool withCapacity = true);
    // What the notice of a low battery says of battery `number` (from 0) of
    // `count`: its charge and time left.
    static std::string lowBatteryBody(Model::Battery const&, int32_t number, int32_t count);

    // The window's frame as the settings keep it ("{{x, y}, {width,
    // height}}"), and back; nothing for text that is no such frame.
    static std::string stringFromFrame(Gfx::Rect const&);
    static std::optional<Gfx::Rect> frameFromString(std::string const&);
    // A saved frame made fit: its size within the limits, and on the screen
    // (an empty screen: anywhere).
    static Gfx::Rect clampedFrame(Gfx::Rect, Gfx::Size minimum, Gfx::Size maximum, Gfx::Rect screen);

private:
    bool fitsAtLeastWidth(std::string const& line) const;
    void scaleForText(float scale);
    void alignBaselines();
    void addRows(int32_t count);
    float graphRoom() const;
    void addGraphs(int32_t hours);
    void layOutRows();
    void showRow(Row const&, int32_t number, int32_t count);
    void restoreFrame(GUI::Window&);

    std::shared_ptr<GUI::TextField> m_chargeLabel;
    std::shared_ptr<GUI::TextField> m_stateLabel;
    std::shared_ptr<GUI::TextField> m_timeLabel;
    std::shared_ptr<GUI::TextField> m_detailsLabel;
    std::shared_ptr<ChargeBar> m_chargeBar;
    std::vector<Row> m_rows;
    // Where each row's views lie from the top of the window at its least
    // height, for layOutRows().
    struct RowPlaces {
        float charge { 0 };
        float state { 0 };
        float bar { 0 };
        float time { 0 };
    };
    std::vector<RowPlaces> m_places;
    float m_leastHeight { 0 };
    float m_textScale { 1 };
    std::shared_ptr<SizeWatcher> m_sizeWatcher;
    LowBatteryWatch m_lowBatteryWatch { lowBatteryThreshold };
    DesktopNotifier m_notifier;
    // The last line measured for the details label, the room it had, and
    // whether it fitted.
    struct FitCheck {
        std::string line;
        float width { -1 };
        bool fits { true };
    };
    mutable FitCheck m_fitCheck;
};
