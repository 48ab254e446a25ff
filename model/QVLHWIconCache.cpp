/*
 * Looks a machine model up in a property list of image names, which iconTable() reads on the first
 * call.
 */
#include "QVLHWIconCache.h"
#include <mutex>
#include <platform/base/Bundle.h>
#include <platform/base/Dictionary.h>
#include <platform/base/String.h>
#include <platform/base/archive/PropertyList.h>

using namespace Base;

namespace Model {

namespace {

std::shared_ptr<Dictionary> iconTable()
{
    static std::once_flag once;
    static std::shared_ptr<Dictionary> table;
    std::call_once(once, [] {
        // A missing resource, or a file whose root is no dictionary, leaves the table null, and
        // each lookup then falls through to "unknown".
        if (auto path = Bundle::mainBundle().pathForResource("hardwareicons", "plist"))
            table = objectCast<Dictionary>(PropertyList::readFile(*path).valueOr(nullptr));
    });
    return table;
}

} // namespace

std::string QVLHWIconCache::imageNameForModel(std::string const& model)
{
    if (auto table = iconTable()) {
        if (auto entry = table->objectForKey<String>(model))
            return entry->text();
    }
    return "unknown";
}

} // namespace Model
