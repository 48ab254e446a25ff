#include "Image.h"
#include <mutex>
#include <platform/base/Bundle.h>
#include <platform/base/FileManager.h>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Image>> images;
};

Registry& registry()
{
    static Registry registry;
    return registry;
}

} // namespace

std::shared_ptr<Image> Image::imageNamed(std::string const& name)
{
    if (name.empty())
        return nullptr;
    auto& [mutex, images] = registry();
    {
        std::lock_guard lock(mutex);
        if (auto it = images.find(name); it != images.end())
            return it->second;
    }
    // A name is never a path: "../x" must not reach outside the images folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    auto path = Bundle::mainBundle().resourcePath() + "/images/" + name + ".png";
    if (!FileManager::fileExistsAtPath(path) || FileManager::isDirectoryAtPath(path))
        return nullptr;
    std::lock_guard lock(mutex);
    // Another thread may have registered the name meanwhile; the first one
    // registered stays, so every caller gets the same image.
    auto [it, inserted] = images.try_emplace(name, std::make_shared<Image>(name, path));
    return it->second;
}

std::shared_ptr<Image> Image::registerImage(std::string const& name, std::string const& path)
{
    if (name.empty() || path.empty())
        return nullptr;
    auto image = std::make_shared<Image>(name, path);
    auto& [mutex, images] = registry();
    std::lock_guard lock(mutex);
    images.insert_or_assign(name, image);
    return image;
}

std::string Image::description() const
{
    return "<Image " + m_name + ": " + m_path + ">";
}
