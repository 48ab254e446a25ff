/*
 * Runs a small window with a row for each battery: its charge, state and time left, and a graph of
 * its charge where there is room for one. At launch the views from the interface file become the
 * first row, are scaled and aligned, and are then copied for the other batteries before the graphs
 * are added and the saved frame is restored. After that, a notification from a battery's manager
 * adds the reading to that row's graph and refreshes the text of all rows. Layout works from a
 * list of places that must match the list of rows one for one. When the application ends, the
 * window's frame is saved and the managers are stopped.
 */
#include "BatteryHUDController.h"
#include "ChargeBar.h"
#include "ChargeHistoryView.h"
#include "SizeWatcher.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <model/Battery.h>
#include <model/BatteryFigures.h>
#include <model/Constants.h>
#include <model/LocalBatteryManager.h>
#include <model/QVLEvent.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/String.h>
#include <platform/base/StringUtils.h>
#include <platform/base/SystemLog.h>
#include <platform/base/UserDefaults.h>
#include <platform/gfx/AttributedString.h>
#include <platform/gui/Application.h>
#include <platform/gui/Box.h>
#include <platform/gui/Screen.h>
#include <platform/gui/TextField.h>
#include <platform/gui/Window.h>

using namespace Base;
using namespace HW;
using namespace Gfx;
using namespace GUI;
using namespace Model;

QUORVEL_DEFINE_CLASS(BatteryHUDController, "BatteryHUDController", Allocated)

namespace {

// How far each battery's row lies below the one before: the first row's
// height, from the top of its charge to the bottom of its time line.
float rowHeight(BatteryHUDController::Row const& row)
{
    // The y axis points upwards, so the top of the charge is its maxY and the bottom of the time
    // line its minY. The 8 is the space left between two rows.
    return row.charge->frame().maxY() - row.time->frame().minY() + 8;
}

// How much taller the details label grows for each battery after the first.
constexpr float detailsLineHeight = 14;

// Read by restoreFrame() and written by applicationWillTerminate(); under another key, a place
// already saved would no longer be found.
constexpr std::string_view frameKey = "QVLHUDFrame";

// Makes a field with the same look, lower by the given distance. The text is not carried over,
// since showRow() fills it in with the battery's own figures.
std::shared_ptr<TextField> copyOf(TextField const& field, float down)
{
    auto frame = field.frame();
    auto copy = View::make<TextField>({ frame.x(), frame.y() - down, frame.width(), frame.height() });
    copy->setFont(field.font().family, field.font().pixelSize, field.font().bold);
    copy->setTextColor(field.textColor());
    copy->setAlignment(field.alignment());
    copy->setAutoresizingMask(field.autoresizingMask());
    return copy;
}

} // namespace

BatteryHUDController::~BatteryHUDController()
{
    // The notification handlers capture this object, so they must be gone before it is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool BatteryHUDController::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    // Casts to the outlet's own type. An object of another class leaves the outlet null and
    // answers false, while a null value clears the outlet and counts as a success.
    auto connect = [&](auto& outlet) {
        outlet = std::dynamic_pointer_cast<typename std::decay_t<decltype(outlet)>::element_type>(value);
        return outlet != nullptr || !value;
    };
    if (name == "chargeLabel")
        return connect(m_chargeLabel);
    if (name == "stateLabel")
        return connect(m_stateLabel);
    if (name == "timeLabel")
        return connect(m_timeLabel);
    if (name == "detailsLabel")
        return connect(m_detailsLabel);
    if (name == "chargeBar")
        return connect(m_chargeBar);
    return false;
}

void BatteryHUDController::applicationDidFinishLaunching(Notification const&)
{
    Application::shared().activateIgnoringOtherApps(true);
    // A threshold outside 1 to 99 leaves the watch as it was constructed.
    auto threshold = UserDefaults::standardUserDefaults().integerForKey(lowBatteryThresholdKey);
    if (threshold >= 1 && threshold <= 99)
        m_lowBatteryWatch = LowBatteryWatch(int32_t(threshold));
    // The window comes up once it has its size and limits: a window
    // manager told of both while it shows the window may settle on the
    // least size.
    auto* window = m_chargeLabel ? m_chargeLabel->window() : nullptr;
    auto show = [window] {
        if (window)
            window->makeKeyAndOrderFront();
    };
    // Without a battery the rows stay empty and no manager is started; the window still comes up
    // to say so.
    int32_t count = LocalBatteryManager::installedBatteries();
    if (count < 1) {
        if (m_stateLabel)
            m_stateLabel->setStringValue("No battery");
        show();
        return;
    }
    // The first row shares the views of the outlets, and its graph and manager are filled in
    // later. It is added even when an outlet is missing, since showRow() tests each view before
    // using it.
    m_rows.push_back({ m_chargeLabel, m_stateLabel, m_timeLabel, m_chargeBar, nullptr, nullptr });
    // The order of these steps matters. The scale is needed by graphRoom(), the copies in
    // addRows() take over the aligned places of the first row, and addGraphs() measures all the
    // rows once they exist.
    if (m_chargeLabel && m_stateLabel && m_timeLabel && m_chargeBar) {
        scaleForText(AttributedString::textScale());
        alignBaselines();
        addRows(count);
        addGraphs(historyHours());
    }
    // Comes after the steps above because the saved frame is clamped to the window's least and
    // greatest size, which they change.
    if (window)
        restoreFrame(*window);
    show();
    double now = CalendarDate::now()->timeIntervalSinceReferenceDate();
    for (int32_t index = 0; index < int32_t(m_rows.size()); ++index) {
        auto manager = std::make_shared<LocalBatteryManager>(index);
        auto const& graph = m_rows[size_t(index)].graph;
        if (graph && graph->history()) {
            // Once, at launch: from here on the HUD's own readings follow.
            std::vector<std::string> unreadable;
            graph->history()->readStore(manager->serviceUID(), index, now, unreadable);
            for (auto const& problem : unreadable)
                SystemLog::writeToLoggerOnly("a stored session is left out of the graph: " + problem);
            graph->historyDidChange();
        }
        // Observing begins before startMonitoring(), so a change posted during that call is not
        // missed. The handler listens to this one manager and finds its row by index. A
        // notification without a battery event adds nothing to the graph but still refreshes the
        // text.
        NotificationCenter::defaultCenter().addObserver(this,
            std::string(QVLBatteryPropertiesChangedNotification), manager.get(),
            [this, index](Notification const& notification) {
                auto const& graph = m_rows[size_t(index)].graph;
                auto event = std::dynamic_pointer_cast<QVLEvent>(notification.userInfo);
                if (graph && graph->history() && event) {
                    graph->history()->addEvent(event);
                    graph->historyDidChange();
                }
                update();
            });
        // Many drivers announce no change of charge: the timer reads it.
        manager->setPollsOnBattery(true);
        manager->startMonitoring();
        // Set last: until then update() finds no manager in the row and passes over it.
        m_rows[size_t(index)].manager = std::move(manager);
    }
    // Fills in the first figures without waiting for a notification.
    update();
}

void BatteryHUDController::scaleForText(float scale)
{
    // The kept result is matched by line and width alone, so a change of scale has to clear it
    // here.
    m_fitCheck = {};
    auto* window = m_chargeLabel->window();
    auto* content = m_chargeLabel->superview();
    if (!window || !content || scale <= 1)
        return;
    m_textScale = scale;
    // Larger text takes a larger HUD: every place and size grows with it
    // but the title bar's, which keeps its height at the top.
    auto frame = window->frame();
    float titleBar = 18;
    // Only the part below the title bar grows. A window 118 high has 100 below the bar, and at
    // scale 1.5 it becomes 150 + 18 = 168 high.
    float grown = (frame.height() - titleBar) * scale + titleBar;
    auto scaled = [&](Size size) {
        return Size { size.width * scale, (size.height - titleBar) * scale + titleBar };
    };
    // The places are noted before the window is resized, because the resize moves and stretches
    // the subviews by their autoresizing masks. Scaling those results would count the growth
    // twice.
    std::vector<std::pair<View*, Rect>> frames;
    for (auto const& view : content->subviews())
        frames.emplace_back(view.get(), view->frame());
    // The new size first: limits raised past the size now would have the
    // window system change it on its own.
    auto minimum = scaled(window->minSize());
    auto maximum = scaled(window->maxSize());
    // The lower edge is worked out from the old top edge, so the window grows downwards and its
    // title bar stays in place.
    window->setFrame({ frame.x(), frame.maxY() - grown, frame.width() * scale, grown }, false);
    window->setMinSize(minimum);
    window->setMaxSize(maximum);
    for (auto [view, old] : frames) {
        // The window's own controls (close button, grip) keep their size.
        if (!dynamic_cast<TextField*>(view) && !dynamic_cast<ChargeBar*>(view) && !dynamic_cast<Box*>(view))
            continue;
        view->setFrame({ old.x() * scale, old.y() * scale, old.width() * scale, old.height() * scale });
    }
}

void BatteryHUDController::alignBaselines()
{
    // The state stands on the charge's baseline, whatever their fonts.
    auto charge = m_chargeLabel->frame();
    auto state = m_stateLabel->frame();
    // Offsets are measured down from a field's top while y points upwards. With the charge's top
    // at 100 and offsets of 30 and 12, the baseline lies at 70 and the state's top at 82.
    float baseline = charge.maxY() - m_chargeLabel->baselineOffsetFromTop();
    float top = baseline + m_stateLabel->baselineOffsetFromTop();
    m_stateLabel->setFrame({ state.x(), top - state.height(), state.width(), state.height() });
}

void BatteryHUDController::addRows(int32_t count)
{
    auto* window = m_chargeLabel->window();
    auto* content = m_chargeLabel->superview();
    if (!window || !content || count < 2)
        return;
    float step = rowHeight(m_rows.front());
    // Each further battery needs one row and one line of details: with a step of 100, three
    // batteries add 2 × (100 + 14) = 228.
    float extra = float(count - 1) * (step + detailsLineHeight);
    // The window grows downwards; the first row stays where it was, the
    // details label at the bottom, and the new rows fill the space between.
    auto frame = window->frame();
    // At its least height the window leaves the graphs out.
    Size minimum { window->minSize().width,
        window->minSize().height + extra - float(count - 1) * graphRoom() };
    Size maximum { window->maxSize().width, window->maxSize().height + extra };
    // The greatest size is raised before the window grows and the least size after it, so the
    // window does not lie outside its own limits in between.
    window->setMaxSize(maximum);
    window->setFrame({ frame.x(), frame.y() - extra, frame.width(), frame.height() + extra }, false);
    window->setMinSize(minimum);
    // The details label takes a line more for each battery, and what lies
    // above it (the separator) moves up as much.
    float moreLines = extra - float(count - 1) * step;
    if (m_detailsLabel) {
        auto details = m_detailsLabel->frame();
        // A view with a flexible margin above it keeps its distance from the bottom, so the resize
        // did not move it and it must be lifted by hand. Views held at the top have already moved
        // with the window.
        for (auto const& view : content->subviews()) {
            auto frame = view->frame();
            if (view != m_detailsLabel && (view->autoresizingMask() & View::MaxYMargin)
                && frame.minY() >= details.maxY())
                view->setFrame({ frame.x(), frame.y() + moreLines, frame.width(), frame.height() });
        }
        m_detailsLabel->setFrame({ details.x(), details.y(), details.width(), details.height() + moreLines });
    }
    // Starts at 1 because row 0 is the one from the interface file. The copies are made after the
    // resize, as their places are counted down from where the first row lies now.
    for (int32_t number = 1; number < count; ++number) {
        float down = float(number) * step;
        Row row;
        row.charge = copyOf(*m_chargeLabel, down);
        row.state = copyOf(*m_stateLabel, down);
        row.time = copyOf(*m_timeLabel, down);
        auto bar = m_chargeBar->frame();
        row.bar = View::make<ChargeBar>({ bar.x(), bar.y() - down, bar.width(), bar.height() });
        row.bar->setAutoresizingMask(m_chargeBar->autoresizingMask());
        for (auto const& view :
            std::initializer_list<std::shared_ptr<View>> { row.charge, row.state, row.bar, row.time })
            content->addSubview(view);
        m_rows.push_back(std::move(row));
    }
}

// Zero is a valid setting and means no graphs, so a missing key has to be told apart from a stored
// 0 before the number is read. A number out of range falls back to the default.
int32_t BatteryHUDController::historyHours()
{
    auto& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(historyHoursKey))
        return defaultHistoryHours;
    auto hours = defaults.integerForKey(historyHoursKey);
    return hours >= 0 && hours <= maximumHistoryHours ? int32_t(hours) : defaultHistoryHours;
}

// The space one graph takes in its row, gap included. It depends on the text scale, so it is right
// only after scaleForText() has run.
float BatteryHUDController::graphRoom() const
{
    return (graphHeight + graphGap) * m_textScale;
}

void BatteryHUDController::addGraphs(int32_t hours)
{
    auto* window = m_chargeLabel->window();
    auto* content = m_chargeLabel->superview();
    if (!window || !content)
        return;
    // The interface file leaves room for a graph under the first bar, and
    // every row added after it has as much: the rows' places without it
    // are the least layout, which layOutRows() spreads out.
    float room = graphRoom();
    float height = content->bounds().height();
    float count = float(m_rows.size());
    // Places are kept as distances from the top edge, which stay true when the height of the
    // window changes.
    auto fromTop = [&](View const& view) { return height - view.frame().maxY(); };
    auto const& first = m_rows.front();
    // The charge, state and bar lie above the graph's room and keep their distance. The time line
    // lies below it, so the room is taken off to get its place without a graph.
    RowPlaces places { fromTop(*first.charge), fromTop(*first.state), fromTop(*first.bar),
        fromTop(*first.time) - room };
    // The same holds from row to row: with a row height of 120 and room of 50, the rows of the
    // least layout are 70 apart.
    float step = rowHeight(first) - room;
    for (size_t index = 0; index < m_rows.size(); ++index) {
        float down = float(index) * step;
        m_places.push_back(
            { places.charge + down, places.state + down, places.bar + down, places.time + down });
    }
    // The height of the content when no row has room for a graph; layOutRows() shares out whatever
    // is beyond it.
    m_leastHeight = height - count * room;
    if (hours > 0) {
        double interval = double(UserDefaults::standardUserDefaults().integerForKey(QVLProbeIntervalKey));
        for (auto& row : m_rows) {
            // The bar's frame is only a start; layOutRows() gives the graph its real place.
            row.graph = View::make<ChargeHistoryView>(row.bar->frame());
            row.graph->setHistory(std::make_unique<ChargeHistory>(hours * 3600.0, interval));
            content->addSubview(row.graph);
        }
    }
    // Covers the whole content and stretches with it, so that a new window size can lead to
    // layOutRows(). It is added only now, when the places that function needs are complete.
    m_sizeWatcher = View::make<SizeWatcher>(content->bounds());
    m_sizeWatcher->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    m_sizeWatcher->setAction([this] { layOutRows(); });
    content->addSubview(m_sizeWatcher);
    if (hours <= 0) {
        // No graph: the window keeps none of their room.
        auto frame = window->frame();
        float extra = count * room;
        // Raising the lower edge by as much as the height shrinks keeps the top edge where it was.
        window->setFrame({ frame.x(), frame.y() + extra, frame.width(), frame.height() - extra }, false);
    }
    // Called directly as well, since with graphs nothing above has changed the window's size.
    layOutRows();
}

void BatteryHUDController::layOutRows()
{
    // Until there is one place for each row, nothing is moved.
    auto* content = m_chargeLabel ? m_chargeLabel->superview() : nullptr;
    if (!content || m_places.size() != m_rows.size())
        return;
    // What the window has beyond its least height is shared by the graphs;
    // too little for each to be read, and none is shown.
    float height = content->bounds().height();
    // With a height of 400, a least height of 300 and two rows, each row gets 50, and the graph
    // has what the gap leaves of it. A window below its least height counts as having nothing to
    // share.
    float slot = std::max(0.0f, height - m_leastHeight) / float(m_rows.size());
    float gap = graphGap * m_textScale;
    // The first row's graph answers for all of them, since addGraphs() makes one for every row or
    // none.
    bool shown = m_rows.front().graph && slot - gap >= ChargeHistoryView::minimumHeight * m_textScale;
    // Without a slot the rows close up to their least layout.
    if (!shown)
        slot = 0;
    // Turns a distance from the top into the lower edge that a frame wants, keeping the view's x
    // and size.
    auto place = [&](View& view, float fromTop) {
        auto frame = view.frame();
        view.setFrame({ frame.x(), height - fromTop - frame.height(), frame.width(), frame.height() });
    };
    for (size_t index = 0; index < m_rows.size(); ++index) {
        auto const& row = m_rows[index];
        auto const& places = m_places[index];
        // A row is pushed down by the slots of the rows above it. Its time line moves by its own
        // slot too, because the graph lies between the bar and that line.
        float down = float(index) * slot;
        place(*row.charge, places.charge + down);
        place(*row.state, places.state + down);
        place(*row.bar, places.bar + down);
        place(*row.time, places.time + down + slot);
        if (row.graph)
            row.graph->setHidden(!shown);
        // Also guards the lines below: when no graphs were made, nothing counts as shown and the
        // null pointer is not touched.
        if (!shown)
            continue;
        auto bar = row.bar->frame();
        float graphTop = places.bar + down + bar.height() + gap;
        row.graph->setFrame({ bar.x(), height - graphTop - (slot - gap), bar.width(), slot - gap });
    }
}

std::optional<Rect> BatteryHUDController::frameFromString(std::string const& text)
{
    // The sizes are tested as "not greater than 0" because a NaN compares false and is turned away
    // too, and an infinite size fails the upper limit.
    auto frame = Rect::fromString(text);
    // A frame no window could have (a hand-edited file) is no frame.
    if (!frame || !std::isfinite(frame->x()) || !std::isfinite(frame->y()) || !(frame->width() > 0)
        || !(frame->height() > 0) || frame->width() > 1e5f || frame->height() > 1e5f
        || std::fabs(frame->x()) > 1e6f || std::fabs(frame->y()) > 1e6f)
        return std::nullopt;
    return frame;
}

std::string BatteryHUDController::stringFromFrame(Rect const& frame)
{
    return frame.toString();
}

Rect BatteryHUDController::clampedFrame(Rect frame, Size minimum, Size maximum, Rect screen)
{
    // std::clamp() needs its lower limit to be no greater than its upper one, so a greatest size
    // below the least is raised to it.
    frame.size.width = std::clamp(frame.width(), minimum.width, std::max(minimum.width, maximum.width));
    frame.size.height = std::clamp(frame.height(), minimum.height, std::max(minimum.height, maximum.height));
    // An empty rectangle means that no screen is known; only the size is limited then.
    if (screen.isEmpty())
        return frame;
    // Wholly on the screen where it fits, its top-left corner on it where not.
    frame.origin.x = std::max(screen.x(), std::min(frame.x(), screen.maxX() - frame.width()));
    // Unlike for x, the min() is applied last, so a window taller than the screen keeps its top
    // edge in view. On a screen from 0 to 600, a height of 700 gives y = -100 and a top at 600.
    frame.origin.y = std::min(screen.maxY() - frame.height(), std::max(frame.y(), screen.y()));
    if (frame.maxY() > screen.maxY())
        frame.origin.y = screen.maxY() - frame.height();
    return frame;
}

void BatteryHUDController::restoreFrame(Window& window)
{
    auto saved = frameFromString(UserDefaults::standardUserDefaults().stringForKey(frameKey));
    // Without a usable saved frame the window stays as the launch steps left it.
    if (!saved)
        return;
    // If there is no main screen, the empty rectangle passed below makes clampedFrame() skip the
    // limits of place.
    auto screen = Screen::mainScreen();
    window.setFrame(
        clampedFrame(*saved, window.minSize(), window.maxSize(), screen ? screen->visibleFrame() : Rect {}),
        false);
}

void BatteryHUDController::applicationWillTerminate(Notification const&)
{
    if (auto* window = m_chargeLabel ? m_chargeLabel->window() : nullptr) {
        auto saved = UserDefaults::standardUserDefaults().setPersistentObject(
            String::create(stringFromFrame(window->frame())), frameKey);
        if (saved.isError())
            SystemLog::write("the HUD's place is not kept: " + saved.error().text());
    }
    // A row has no manager if the application ends before its monitoring was started.
    for (auto const& row : m_rows) {
        if (row.manager)
            row.manager->stopMonitoring();
    }
}

// Joins the figures that are known, as in "6.5 W · health 90 % · 4500 mAh · 212 cycles". A figure
// that is missing, a capacity of 0 or a negative cycle count leaves its part out, separator
// included. The power loses its sign, so the line does not tell charging from discharging.
std::string BatteryHUDController::detailsLine(Battery const& battery, bool withCapacity)
{
    std::vector<std::string> parts;
    char text[64];
    if (auto watts = powerWatts(battery.voltage(), battery.amperage())) {
        std::snprintf(text, sizeof text, "%.1f W", std::fabs(*watts));
        parts.emplace_back(text);
    }
    if (auto health = healthPercent(battery.maxCapacity(), battery.designCapacity()))
        parts.push_back("health " + std::to_string(*health) + " %");
    if (withCapacity && battery.maxCapacity() > 0)
        parts.push_back(std::to_string(battery.maxCapacity()) + " mAh");
    if (battery.cycleCount() >= 0)
        parts.push_back(
            std::to_string(battery.cycleCount()) + (battery.cycleCount() == 1 ? " cycle" : " cycles"));
    std::string line;
    for (auto const& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

// The battery is numbered only when there are several, as in "Battery 1: 9 %, time left not known
// yet". A time of 0 or less counts as not known.
std::string BatteryHUDController::lowBatteryBody(Battery const& battery, int32_t number, int32_t count)
{
    std::string body = count > 1 ? "Battery " + std::to_string(number) + ": " : std::string();
    body += std::to_string(battery.charge()) + " %, ";
    double remaining = battery.timeToEmpty();
    body += remaining > 0 ? compactDuration(remaining) + " remaining" : "time left not known yet";
    return body;
}

bool BatteryHUDController::fitsAtLeastWidth(std::string const& line) const
{
    auto* window = m_detailsLabel->window();
    if (!window)
        return true;
    // Works out how wide the label will be at the window's least width, taking it to shrink as
    // much as the window does. With a window of 300, a least width of 240 and a label of 280, the
    // line has 280 - 60 - 4 = 216 to fit in.
    float spare = window->frame().width() - window->minSize().width;
    float width = m_detailsLabel->frame().width() - std::max(spare, 0.0f) - 4;
    // Laid out only when the line or the room changed: most readings leave
    // both as they were.
    if (line != m_fitCheck.line || width != m_fitCheck.width)
        m_fitCheck = { line, width,
            AttributedString::createWithString(line, m_detailsLabel->font())->size().width <= width };
    return m_fitCheck.fits;
}

// Goes through all the rows on each call, whichever battery changed, because the details label
// holds the lines of all of them together.
void BatteryHUDController::update()
{
    int32_t count = int32_t(m_rows.size());
    std::string details;
    for (int32_t number = 0; number < count; ++number) {
        auto const& row = m_rows[size_t(number)];
        showRow(row, number, count);
        // A battery with no reading gives neither a warning nor a line of details.
        auto battery = row.manager ? row.manager->battery() : nullptr;
        if (!battery)
            continue;
        if (m_lowBatteryWatch.shouldWarn(size_t(number), battery->charge(), battery->isPlugged()))
            m_notifier.notify("Battery low", lowBatteryBody(*battery, number, count));
        // The break goes before a line and only if there is one already, so a battery that was
        // passed over leaves no blank line.
        if (!details.empty())
            details += '\n';
        auto prefix = count > 1 ? std::to_string(number) + ": " : std::string();
        auto line = prefix + detailsLine(*battery);
        // A line that would be cut at the window's least width leaves out
        // the capacity, so that no size of the window clips it.
        if (m_detailsLabel && !fitsAtLeastWidth(line))
            line = prefix + detailsLine(*battery, false);
        details += line;
    }
    if (m_detailsLabel)
        m_detailsLabel->setStringValue(details);
}

void BatteryHUDController::showRow(Row const& row, int32_t number, int32_t count)
{
    auto battery = row.manager ? row.manager->battery() : nullptr;
    // With no reading the row keeps the text it had.
    if (!battery)
        return;
    int32_t charge = battery->charge();
    // A negative charge means it is not known: the label shows a dash and the bar is empty.
    bool known = charge >= 0;
    if (row.charge)
        row.charge->setStringValue(known ? std::to_string(charge) + " %" : "—");
    if (row.bar)
        row.bar->setFraction(known ? charge / 100.0 : 0);
    if (row.state) {
        // Charging is tested first, so "On power" is left for a battery that is plugged in and not
        // charging.
        std::string state = battery->isCharging() ? "Charging"
            : battery->isPlugged()                ? "On power"
                                                  : "On battery";
        row.state->setStringValue(count > 1 ? "Battery " + std::to_string(number) + " · " + state : state);
    }
    if (row.time) {
        // The same label counts towards full while charging and towards empty otherwise, and the
        // words after the duration follow the same test.
        double remaining = battery->isCharging() ? battery->timeToFullCharge() : battery->timeToEmpty();
        if (remaining > 0)
            row.time->setStringValue(
                compactDuration(remaining) + (battery->isCharging() ? " to full" : " remaining"));
        else
            row.time->setStringValue(battery->isPlugged() && !battery->isCharging()
                    ? "Fully charged"
                    : "Time left: not known yet");
    }
}
