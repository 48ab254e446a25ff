/*
 * Finds the folder that holds the resources of the program or of a shared library, and turns
 * resource names into paths inside it. The main bundle picks its folder once, on first use, from
 * the environment, the executable's place or a compiled-in path. A library's bundle is worked out
 * at each call from an address inside that library.
 */
#include "Bundle.h"
#include "FileManager.h"
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace Base {

#ifndef QUORVEL_RESOURCES_DIR
#    define QUORVEL_RESOURCES_DIR ""
#endif

namespace {

std::string executableFolder()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so the returned length marks the end.
    std::string path(buffer, size_t(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string {} : path.substr(0, slash);
}

} // namespace

Bundle::Bundle()
{
    if (char const* path = std::getenv("QUORVEL_RESOURCES"); path && *path) {
        m_resourcePath = path;
        return;
    }
    if (auto folder = executableFolder(); !folder.empty()) {
        // With the program in /opt/app/bin this becomes /opt/app/share/quorvel once normalised.
        auto installed = folder + "/../share/quorvel";
        if (FileManager::isDirectoryAtPath(installed)) {
            m_resourcePath = std::filesystem::path(installed).lexically_normal().string();
            return;
        }
    }
    m_resourcePath = QUORVEL_RESOURCES_DIR;
}

std::optional<Bundle> Bundle::bundleForLibrary(void const* address, std::string const& name)
{
    Dl_info info {};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return std::nullopt;
    std::string library = info.dli_fname;
    auto slash = library.rfind('/');
    std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
    for (auto const& candidate : { folder + "/../share/" + name, folder + "/resources" }) {
        if (FileManager::isDirectoryAtPath(candidate))
            return Bundle(std::filesystem::path(candidate).lexically_normal().string());
    }
    return std::nullopt;
}

Bundle& Bundle::mainBundle()
{
    // Built by the first call, so later changes to the environment variable have no effect;
    // setResourcePath still does.
    static Bundle bundle;
    return bundle;
}

std::optional<std::string> Bundle::pathForResource(std::string const& name, std::string const& type) const
{
    // A name is a single path component, so an empty one or one with a slash gives nothing.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    auto path = FileManager::joinPath(m_resourcePath, type.empty() ? name : name + "." + type);
    if (!FileManager::fileExistsAtPath(path))
        return std::nullopt;
    return path;
}

} // namespace Base
