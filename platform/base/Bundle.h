#pragma once

#include <optional>
#include <string>

namespace Base {

// The program's bundle of resources (property lists, images, translations).
// Its folder is QUORVEL_RESOURCES when that is set, else the installed
// share/quorvel beside the program's bin folder, else the resources folder
// of the source tree the program was built from.
class Bundle {
public:
    static Bundle& mainBundle();
    // The resources of the shared library that holds the address, a
    // library's own bundle: "share/<name>" beside the "lib" folder it is
    // installed in, else the "resources" folder beside it in a build tree.
    // Nothing when the address lies in no library or neither folder exists.
    static std::optional<Bundle> bundleForLibrary(void const* addressInLibrary, std::string const& name);

    std::string const& resourcePath() const { return m_resourcePath; }
    // The path of "name.type" in the resources, when it exists.
    std::optional<std::string> pathForResource(std::string const& name, std::string const& type) const;

    // For tests and tools that carry their own resources.
    void setResourcePath(std::string path) { m_resourcePath = std::move(path); }

private:
    Bundle();
    explicit Bundle(std::string resourcePath)
        : m_resourcePath(std::move(resourcePath))
    { }
    std::string m_resourcePath;
};

} // namespace Base
