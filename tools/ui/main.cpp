// quorvel-ui: checks and draws interface files, for the people who make them,
// our own programs' files among them.

#include "DisplayLoss.h"
#include <agent/AgentClasses.h>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <gradient/QMFlatGradientView.h>
#include <hud/ZRHUDView.h>
#include <platform/base/StringUtils.h>
#include <platform/gfx/Bitmap.h>
#include <platform/gfx/DrawingBudget.h>
#include <platform/gui/Application.h>
#include <platform/gui/ApplicationDelegate.h>
#include <platform/gui/InterfaceFile.h>
#include <platform/gui/View.h>
#include <platform/gui/ViewRenderer.h>
#include <platform/gui/Window.h>
#include <platform/gui/WindowSystem.h>
#include <platform/windowsystems/offscreen/OffscreenWindowSystem.h>
#include <span>
#include <string>
#include <tools/Arguments.h>
#include <tools/hud/HUDClasses.h>
#include <vector>

using namespace Base;
using namespace Gfx;
using namespace GUI;

#ifndef QUORVEL_VERSION
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr Option options[] = {
    { "output", Option::Value::Required, "FILE", "Where render writes the picture (PNG)." },
    { "scale", Option::Value::Required, "N", "Device pixels per point for render, 1 to 8 (default 1)." },
    { "library", Option::Value::Required, "PATH", "Load a library of further view classes first." },
    { "help", Option::Value::None, {}, "Show this help and exit." },
    { "version", Option::Value::None, {}, "Show the version and exit." },
};

constexpr char const* usage = "Usage: quorvel-ui validate FILE\n"
                              "       quorvel-ui render FILE --output OUT.png [--scale N]\n"
                              "       quorvel-ui preview FILE\n";

void writeHelp()
{
    std::printf("%s\n"
                "Checks and draws interface files (the XML files that describe a program's views).\n\n"
                "Commands:\n"
                "  validate   Load FILE as a program would; say why when it does not load (exit 1),\n"
                "             and list keys that no object read.\n"
                "  render     Draw the windows and views at the top of FILE, each at its frame, onto\n"
                "             a transparent picture the size of their union, and write it as PNG.\n"
                "  preview    Open the windows of FILE for real (its views in a window of their own\n"
                "             when it has none); closing the last window ends the preview.\n\n"
                "Options:\n",
        usage);
    for (auto const& option : options) {
        std::string name = "--" + std::string(option.name);
        if (option.value == Option::Value::Required)
            name += " " + std::string(option.valueName);
        std::printf(
            "  %-16s %.*s\n", name.c_str(), int(option.description.size()), option.description.data());
    }
    std::printf("\nThe view classes of the HUD controls and the gradient view library are known,\n"
                "and so are those of our own programs' interface files (MigrationAgent's and\n"
                "quorvel-hud's), whose work a preview does not start; --library adds the classes\n"
                "of another library.\n");
}

// The message may name outside input (a file name, a class or key from the
// file), so its control characters are escaped; the usage follows as it is.
int fail(std::string const& message, bool withUsage = false)
{
    std::fprintf(stderr, "quorvel-ui: %s\n%s", terminalText(message).c_str(), withUsage ? usage : "");
    return 1;
}

constexpr size_t maxPreviewWindows = 100;

// Ends the preview with its last window.
class PreviewDelegate final : public ApplicationDelegate {
public:
    bool applicationShouldTerminateAfterLastWindowClosed(Application&) override { return true; }
};

int preview(std::unique_ptr<InterfaceFile> file, std::string const& path)
{
    std::vector<std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<View>> views;
    for (auto const& object : file->topLevelObjects()) {
        if (auto window = objectCast<Window>(object))
            windows.push_back(window);
        else if (auto view = objectCast<View>(object))
            views.push_back(view);
    }
    if (!views.empty() && windows.empty()) {
        Rect all;
        for (auto const& view : views)
            all = all.unite(view->frame());
        if (all.isEmpty())
            return fail(path + " has nothing to show");
        auto window = Window::make(all, Window::Titled | Window::Closable | Window::Resizable);
        window->setTitle(path.substr(path.rfind('/') + 1));
        for (auto const& view : views) {
            view->setFrameOrigin({ view->frame().x() - all.x(), view->frame().y() - all.y() });
            window->contentView()->addSubview(view);
        }
        window->center();
        windows.push_back(window);
    }
    if (windows.empty())
        return fail(path + " has no windows or views to show");
    // Each real window costs the window system work that grows with the
    // number of windows open: thousands of them would take a minute to
    // come up, and no person looks at more than a few.
    if (windows.size() > maxPreviewWindows) {
        std::fprintf(stderr, "quorvel-ui: %s holds %zu windows; the preview shows the first %zu\n",
            terminalText(path).c_str(), windows.size(), maxPreviewWindows);
        windows.resize(maxPreviewWindows);
    }
    // The file's own delegate (a program's, such as MigrationAgent) would
    // start that program's work: a preview has its own. And a person can
    // always close what a preview shows, even a window that offers its
    // program's users no close action.
    PreviewDelegate delegate;
    auto& application = Application::shared();
    application.setDelegate(&delegate);
    for (auto const& window : windows) {
        if (window->styleMask() & Window::Titled)
            window->setStyleMask(window->styleMask() | Window::Closable);
    }
    application.setMainInterface(std::move(file));
    for (auto const& window : windows)
        window->makeKeyAndOrderFront();
    application.activateIgnoringOtherApps(true);
    int status = application.run();
    application.setDelegate(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // The view libraries register their classes as they load; naming one of
    // their classes here is what makes this program load them, as it uses
    // them only through interface files.
    ZRHUDView::staticClassInfo();
    QMFlatGradientView::staticClassInfo();
    // Our programs' interface files name classes of their own, which the
    // programs register by hand; so does this tool, so that those files are
    // checked and drawn with the very classes their programs use.
    ClassRegistry::add(agentClasses());
    ClassRegistry::add(batteryHUDClasses());
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string error;
    auto arguments = Arguments::parse(words, options, error);
    if (!arguments)
        return fail(error, true);
    if (arguments->has("help")) {
        writeHelp();
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arguments->has("version")) {
        std::printf("quorvel-ui %s\n", QUORVEL_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    auto const& operands = arguments->operands();
    if (operands.size() != 2)
        return fail("expected a command and a file", true);
    auto const& command = operands[0];
    auto const& path = operands[1];
    if (command != "validate" && command != "render" && command != "preview")
        return fail("unknown command \"" + command + "\"", true);
    if (auto library = arguments->value("library")) {
        if (!dlopen(library->c_str(), RTLD_NOW | RTLD_GLOBAL))
            return fail("cannot load " + *library + ": " + dlerror());
    }

    // Only a preview shows windows; the other commands draw offscreen.
    if (command == "preview") {
        if (arguments->has("output") || arguments->has("scale"))
            return fail("preview takes no --output or --scale");
        auto system = WindowSystem::shared();
        if (system.isError())
            return fail("preview needs a display: " + system.error().text());
        if (system.value()->name() == "gtk")
            sayWhenTheDisplayGoesAway();
    } else {
        OffscreenWindowSystem::install();
    }
    auto loaded = InterfaceFile::load(path, { { "application", Application::sharedPointer() } });
    if (loaded.isError())
        return fail(loaded.error().text());
    auto file = std::move(loaded).value();
    for (auto const& warning : file->warnings())
        std::fprintf(stderr, "quorvel-ui: warning: %s\n", terminalText(warning).c_str());

    if (command == "preview")
        return preview(std::move(file), path);
    if (command == "validate") {
        if (arguments->has("output") || arguments->has("scale"))
            return fail("validate takes no --output or --scale");
        std::printf("%s: %zu objects, %zu at the top\n", terminalText(path).c_str(),
            file->allObjects().size(), file->topLevelObjects().size());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    auto output = arguments->value("output");
    if (!output)
        return fail("render needs --output OUT.png");
    double scale = 1;
    if (auto text = arguments->value("scale")) {
        char* end = nullptr;
        scale = std::strtod(text->c_str(), &end);
        if (text->empty() || *end || !std::isfinite(scale) || scale < 1 || scale > 8)
            return fail("--scale takes a number from 1 to 8, not \"" + *text + "\"");
    }
    auto views = file->topLevelViews();
    auto windows = file->topLevelWindows();
    if (views.empty() && windows.empty())
        return fail(path + " has no views to draw");
    // Refused before anything is allocated: a few bytes of XML can ask for gigabytes.
    if (auto area = ViewRenderer::area(windows, views);
        !area.isEmpty() && !Bitmap::fitsPixelBudget(area.size, float(scale))) {
        char size[96];
        std::snprintf(size, sizeof size, "%.0f × %.0f pixels", std::ceil(double(area.width()) * scale),
            std::ceil(double(area.height()) * scale));
        return fail("the views of " + path + " would make a picture of " + size + ", more than the "
            + std::to_string(Bitmap::maxPixelCount >> 20) + "-megapixel limit");
    }
    DrawingBudget drawingBudget;
    auto bitmap = ViewRenderer::render(windows, views, float(scale), &drawingBudget);
    if (!bitmap)
        return fail("the views of " + path + " cover nothing that can be drawn");
    if (drawingBudget.textRanOut()) {
        std::fprintf(stderr,
            "quorvel-ui: %s: the views hold more text than one drawing lays out (%zu lines, %zu KiB); "
            "the text past that is not drawn\n",
            terminalText(path).c_str(), DrawingBudget::defaultLines, DrawingBudget::defaultBytes >> 10);
    }
    if (drawingBudget.pixelsRanOut()) {
        std::fprintf(stderr,
            "quorvel-ui: %s: the views paint more pixels than one drawing may (%llu megapixels); what they "
            "paint past that is left out\n",
            terminalText(path).c_str(), (unsigned long long)(DrawingBudget::defaultPixels >> 20));
    }
    if (auto written = bitmap->writePNG(*output); written.isError())
        return fail("cannot write " + written.error().text());
    std::printf(
        "%s: %d × %d pixels\n", terminalText(*output).c_str(), bitmap->pixelWidth(), bitmap->pixelHeight());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
