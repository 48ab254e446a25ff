#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/XServer.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The build installed into a prefix of its own, as `cmake --install` puts it
// there, and used as an application's developer uses it: through the
// installed pkg-config files, with the compiler's default flags (Debian's
// links with --as-needed, which drops a library no symbol is used from).

namespace {

namespace fs = std::filesystem;

// Runs a shell command line, as the README's commands are run.
ChildProcess::Result shell(std::string const& command, ChildProcess::Environment const& environment = {})
{
    return ChildProcess::run("/bin/sh", { "-c", command }, environment);
}

// All a command said, for a failure's message.
std::string said(ChildProcess::Result const& result)
{
    return result.out + result.err;
}

class InstalledLibraries : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = std::make_unique<TemporaryFolder>();
        auto install = shell("cmake --install '" QUORVEL_BINARY_DIR "' --prefix '" + s_prefix->path() + "'");
        s_installed = install.status == 0;
        s_installLog = said(install);
        for (auto const& entry : fs::recursive_directory_iterator(s_prefix->path())) {
            if (entry.path().filename() == "ZRHUDControls.pc")
                s_pkgConfigPath = entry.path().parent_path();
        }
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_installed) << s_installLog;
        ASSERT_FALSE(s_pkgConfigPath.empty()) << "no ZRHUDControls.pc in the prefix";
    }

    static std::string const& prefix() { return s_prefix->path(); }
    // What a developer types, with the prefix's pkg-config files found.
    static ChildProcess::Environment pkgConfig()
    {
        return { { "PKG_CONFIG_PATH", s_pkgConfigPath.string() } };
    }

    static std::string write(std::string const& name, std::string const& text)
    {
        auto path = prefix() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    static std::vector<std::string> installedHeaders(std::string const& folder)
    {
        std::vector<std::string> headers;
        for (auto const& entry : fs::recursive_directory_iterator(prefix() + "/include/" + folder)) {
            if (entry.path().extension() == ".h")
                headers.push_back(fs::relative(entry.path(), prefix() + "/include").string());
        }
        std::sort(headers.begin(), headers.end());
        return headers;
    }

private:
    static inline std::unique_ptr<TemporaryFolder> s_prefix;
    static inline bool s_installed { false };
    static inline std::string s_installLog;
    static inline fs::path s_pkgConfigPath;
};

std::string const compiler = QUORVEL_CXX " " QUORVEL_TEST_COMPILE_FLAGS;

} // namespace

TEST_F(InstalledLibraries, AProgramBuiltWithPkgConfigAndDefaultFlagsOpensAWindow)
{
    XServer server;
    if (!server.started())
        GTEST_SKIP() << server.whyNot();
    auto source = write("hud-example.cpp", R"(#include <ZRHUDControls/ZRHUDPanel.h>
#include <ZRHUDControls/ZRHUDView.h>
#include <cstdio>
#include <platform/gui/Application.h>

int main()
{
    auto panel = GUI::Window::make<ZRHUDPanel>({ 100, 100, 240, 120 }, 0);
    if (!panel)
        return 2;
    panel->setTitle("Installed HUD");
    panel->makeKeyAndOrderFront();
    std::puts("shown");
    std::fflush(stdout);
    return GUI::Application::shared().run();
}
)");
    auto program = prefix() + "/hud-example";
    // The README's command, with the run path that finds the libraries of a
    // prefix outside the loader's path.
    auto build = shell(compiler + " '" + source + "' -o '" + program
            + "' $(pkg-config --cflags --libs ZRHUDControls) -Wl,--as-needed"
              " -Wl,-rpath,$(pkg-config --variable=libdir ZRHUDControls)",
        pkgConfig());
    ASSERT_EQ(build.status, 0) << said(build);

    ChildProcess child(
        program, {}, { { "DISPLAY", server.display() }, { "QUORVEL_UI_BACKEND", std::nullopt } });
    ASSERT_TRUE(child.waitForLine("shown")) << child.errors();
    auto window = server.waitForWindow("Installed HUD");
    auto geometry = window ? server.waitForGeometry(*window, [](auto const& g) { return g.width == 240; })
                           : std::nullopt;
    child.signal(SIGTERM);
    child.wait();
    ASSERT_TRUE(window) << "no window; the program said: " << child.errors();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 240);
    EXPECT_EQ(geometry->height, 120);
}

TEST_F(InstalledLibraries, TheViewLibrariesHeadersCompileBesideX11AndGdk)
{
    std::string ours;
    for (auto const& folder : { "ZRHUDControls", "QMToolkitFramework" }) {
        for (auto const& header : installedHeaders(folder))
            ours += "#include <" + header + ">\n";
    }
    std::string const windowSystem = "#include <X11/Xlib.h>\n#include <X11/Xutil.h>\n#include <gdk/gdkx.h>\n";
    // X11 defines macros (None, Status, Bool, WindingRule...) and global types
    // (Window, Screen, Cursor...): our names must meet neither, in either order.
    for (auto const& [name, text] : { std::pair { "x11-first.cpp", windowSystem + ours },
             std::pair { "ours-first.cpp", ours + windowSystem } }) {
        auto source = write(name, text + "int main() { return 0; }\n");
        auto compile = shell(compiler + " -fsyntax-only -Werror '" + source
                + "' $(pkg-config --cflags ZRHUDControls QMToolkitFramework gtk+-3.0 x11)",
            pkgConfig());
        EXPECT_EQ(compile.status, 0) << name << ":\n" << said(compile);
    }
}

TEST_F(InstalledLibraries, OnlyPublicHeadersAreInstalledAndEachStandsOnItsOwn)
{
    auto headers = installedHeaders("quorvel");
    for (auto const& folder : { "ZRHUDControls", "QMToolkitFramework" }) {
        auto more = installedHeaders(folder);
        headers.insert(headers.end(), more.begin(), more.end());
    }
    ASSERT_GT(headers.size(), 40u);
    std::string all;
    for (auto const& header : headers) {
        EXPECT_EQ(header.find("internal"), std::string::npos) << header;
        EXPECT_EQ(header.find("windowsystems"), std::string::npos) << header;
        all += "#include <" + header + ">\n";
    }
    // One file of them all: a public header that leans on a header left out
    // of the prefix does not compile.
    auto source = write("every-header.cpp", all);
    auto compile
        = shell(compiler + " -fsyntax-only '" + source + "' $(pkg-config --cflags quorvel ZRHUDControls)",
            pkgConfig());
    EXPECT_EQ(compile.status, 0) << said(compile);
}

TEST_F(InstalledLibraries, TheCommandLineToolLoadsNoDrawingOrWindowLibrary)
{
    auto libraries = shell("ldd '" + prefix() + "/bin/quorvel'");
    auto listed = said(libraries);
    ASSERT_EQ(libraries.status, 0) << listed;
    EXPECT_NE(listed.find("libquorvel-model"), std::string::npos) << listed;
    for (auto const* drawing :
        { "cairo", "pango", "libxml2", "gdk_pixbuf", "gdk-3", "gtk-3", "quorvel-gfx", "quorvel-gui" })
        EXPECT_EQ(listed.find(drawing), std::string::npos) << drawing << " in\n" << listed;
    EXPECT_EQ(listed.find("not found"), std::string::npos) << listed;
}
