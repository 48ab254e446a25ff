#pragma once

// A virtual X server (Xvfb) started for a test on a display number it picks
// itself, with a window manager (openbox) when one is installed, and the
// tools a person's hands and eyes would be: xdotool to move, press and
// drag the pointer, xwininfo and xprop to read what the window manager
// sees, and a screenshot of the whole screen. Everything it starts is
// stopped when it goes.

#include "tests/support/ChildProcess.h"
#include <cairo.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class XServer {
public:
    struct Geometry {
        int x { 0 };
        int y { 0 };
        int width { 0 };
        int height { 0 };
    };
    struct Pixel {
        int red { 0 };
        int green { 0 };
        int blue { 0 };
    };

    explicit XServer(int width = 1024, int height = 768)
        : m_width(width)
        , m_height(height)
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        m_server = std::make_unique<ChildProcess>("Xvfb",
            std::vector<std::string> { "-displayfd", std::to_string(pipe[1]), "-screen", "0", screen,
                "-nolisten", "tcp", "+extension", "Composite" },
            ChildProcess::Options { .streams = ChildProcess::Streams::Discarded,
                .keptDescriptor = pipe[1],
                .stopSignal = SIGTERM });
        ::close(pipe[1]);
        if (!m_server->started()) {
            ::close(pipe[0]);
            m_whyNot = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        std::string number;
        pollfd wait { pipe[0], POLLIN, 0 };
        while (::poll(&wait, 1, 20000) > 0) {
            char c;
            if (::read(pipe[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        ::close(pipe[0]);
        if (number.empty()) {
            m_whyNot = "Xvfb did not start";
            return;
        }
        m_display = ":" + number;
        m_windowManager
            = std::make_unique<ChildProcess>("openbox", std::vector<std::string> { "--sm-disable" },
                ChildProcess::Options { .environment = { { "DISPLAY", m_display } },
                    .streams = ChildProcess::Streams::Discarded,
                    .stopSignal = SIGTERM });
        if (m_windowManager->started()) {
            // The manager is ready once it has claimed the screen.
            for (int i = 0; i < 100; ++i) {
                if (run({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).out.find("window id")
                    != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    XServer(XServer const&) = delete;
    XServer& operator=(XServer const&) = delete;

    // Ends the window manager and the server at once, as a crash or the end
    // of a session does: the programs on the display lose their connection.
    void stop()
    {
        m_windowManager.reset();
        if (m_server) {
            m_server->signal(SIGKILL);
            m_server->wait();
        }
    }

    bool started() const { return !m_display.empty(); }
    std::string const& whyNot() const { return m_whyNot; }
    std::string const& display() const { return m_display; }
    bool hasWindowManager() const { return m_windowManager && m_windowManager->started(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Runs a command on this display to its end.
    ChildProcess::Result run(std::vector<std::string> const& arguments) const
    {
        return ChildProcess::run(
            arguments.at(0), { arguments.begin() + 1, arguments.end() }, { { "DISPLAY", m_display } });
    }

    // The id of a visible window with the name, once there is one (up to
    // `seconds`); nothing if none comes.
    std::optional<std::string> waitForWindow(std::string const& name, double seconds = 20) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            auto [status, output, errors]
                = run({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" });
            if (status == 0 && !output.empty())
                return output.substr(0, output.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // True once no visible window has the name (within `seconds`).
    bool waitForWindowGone(std::string const& name, double seconds = 20) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            auto [status, output, errors]
                = run({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" });
            if (status != 0 || output.empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Where the window is on the screen, as xwininfo reads it (top-left origin).
    std::optional<Geometry> geometry(std::string const& window) const
    {
        auto [status, output, errors] = run({ "xwininfo", "-id", window });
        if (status != 0)
            return std::nullopt;
        auto field = [&](std::string const& label) {
            auto at = output.find(label);
            return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + label.size());
        };
        return Geometry { field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
            field("Height:") };
    }

    // Reads the window's geometry until it is as asked or the time is up;
    // answers the last one read. Moves and resizes reach the screen a
    // little after the pointer that asked for them.
    std::optional<Geometry> waitForGeometry(std::string const& window,
        std::function<bool(Geometry const&)> const& wanted, double seconds = 10) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::optional<Geometry> last;
        do {
            last = geometry(window);
            if (last && wanted(*last))
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return last;
    }

    // A property of the window as xprop prints it.
    std::string property(std::string const& window, std::string const& name) const
    {
        return run({ "xprop", "-id", window, name }).out;
    }

    // The whole screen, as a person would see it; written to the path as PNG.
    bool screenshot(std::string const& path) const
    {
        return run({ "import", "-window", "root", "png:" + path }).status == 0;
    }

    // Takes screenshots until the pixel (from the top left) is as asked, or
    // the time is up; answers the last screenshot's pixel. A window drawn
    // slowly (under a sanitizer, say) is waited for this way.
    std::optional<Pixel> waitForPixel(std::string const& path, int x, int y,
        std::function<bool(Pixel)> const& wanted, double seconds = 20) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::optional<Pixel> pixel;
        do {
            if (screenshot(path) && (pixel = pixelOf(path, x, y)) && wanted(*pixel))
                return pixel;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return pixel;
    }

    // A pixel of a screenshot, counted from the top left.
    static std::optional<Pixel> pixelOf(std::string const& png, int x, int y)
    {
        auto* surface = cairo_image_surface_create_from_png(png.c_str());
        std::optional<Pixel> pixel;
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0
            && x < cairo_image_surface_get_width(surface) && y < cairo_image_surface_get_height(surface)) {
            auto const* row
                = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
            uint32_t value = reinterpret_cast<uint32_t const*>(row)[x];
            pixel = Pixel { int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF) };
        }
        cairo_surface_destroy(surface);
        return pixel;
    }

    // Moves the pointer as a hand does: in steps, so that programs see the way.
    void movePointer(int fromX, int fromY, int toX, int toY, int steps = 10) const
    {
        for (int i = 1; i <= steps; ++i) {
            run({ "xdotool", "mousemove", std::to_string(fromX + (toX - fromX) * i / steps),
                std::to_string(fromY + (toY - fromY) * i / steps) });
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

    // Presses at one point, drags to another in steps and releases.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 10) const
    {
        run({ "xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY) });
        run({ "xdotool", "mousedown", "1" });
        movePointer(fromX, fromY, toX, toY, steps);
        // A hand rests a moment before it lets go; the last move is handled
        // before the release ends the drag.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        run({ "xdotool", "mouseup", "1" });
    }

    void click(int x, int y) const
    {
        run({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run({ "xdotool", "click", "1" });
    }

private:
    int m_width { 0 };
    int m_height { 0 };
    std::string m_display;
    std::string m_whyNot;
    // Declared in the order they start, so that they stop the other way round.
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_windowManager;
};
