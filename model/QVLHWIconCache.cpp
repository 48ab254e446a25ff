#include "QVLHWIconCache.h"
#include <mutex>
#include <platform/base/Bundle.h>
#include <platform/base/Dictionary.h>
#include <platform/base/archive/PropertyList.h>
#include <platform/base/String.h>
#include <platform/gfx/Image.h>

namespace {

std::shared_ptr<Dictionary> iconTable()
{
    static std::once_flag once;
    static std::shared_ptr<Dictionary> table;
    std::call_once(once, [] {
        if (auto path = Bundle::mainBundle().pathForResource("hardwareicons", "plist"))
            table = objectCast<Dictionary>(PropertyList::readFile(*path));
    });
    return table;
}

} // namespace

std::shared_ptr<Image> QVLHWIconCache::imageForModel(std::string const& model)
{
    std::string name = "unknown";
    if (auto table = iconTable()) {
        if (auto entry = table->objectForKey<String>(model))
            name = entry->text();
    }
    return Image::imageNamed(name);
}
