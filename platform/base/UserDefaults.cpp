/*
 * Answers settings lookups from four in-memory dictionaries searched in a fixed order, the first
 * hit winning. The typed getters go through objectForKey() and convert what it finds. Run-time
 * changes touch memory alone, while setPersistentObject() rewrites the property list and then
 * brings memory into line with it. One mutex guards the dictionaries; file reading and writing
 * happen outside it.
 */
#include "UserDefaults.h"
#include "FileManager.h"
#include "Number.h"
#include "StandardFolders.h"
#include "String.h"
#include <platform/base/archive/PropertyList.h>

namespace Base {

UserDefaults::UserDefaults()
{
    reload();
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults;
    return defaults;
}

void UserDefaults::reload()
{
    auto path = FileManager::joinPath(StandardFolders::preferences(), "Quorvel.plist");
    // A failed read and a file whose root is no dictionary both end as null here.
    auto contents = std::dynamic_pointer_cast<Dictionary>(PropertyList::readFile(path).valueOr(nullptr));
    std::lock_guard lock(m_mutex);
    // Falls back to an empty dictionary, since objectForKey() dereferences the domain unchecked.
    m_application = contents ? contents : Dictionary::create();
}

std::shared_ptr<Object> UserDefaults::objectForKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    // The order is the precedence: a value from the arguments hides one set at run time, which
    // hides the file's, which hides a registered default.
    for (auto const* domain : { &m_arguments, &m_volatile, &m_application, &m_registered }) {
        if (auto value = (*domain)->objectForKey(key))
            return value;
    }
    return nullptr;
}

bool UserDefaults::boolForKey(std::string_view key)
{
    // Called without holding m_mutex: objectForKey() locks it, and a std::mutex must not be locked
    // twice by one thread.
    auto value = objectForKey(key);
    if (auto number = std::dynamic_pointer_cast<Number>(value))
        return number->boolValue();
    if (auto string = std::dynamic_pointer_cast<String>(value))
        return string->boolValue();
    return false;
}

int64_t UserDefaults::integerForKey(std::string_view key)
{
    auto value = objectForKey(key);
    if (auto number = std::dynamic_pointer_cast<Number>(value))
        return number->longLongValue();
    // Arguments are stored as strings, so "-QVLProbeInterval 30" reaches this branch and is parsed
    // from its text.
    if (auto string = std::dynamic_pointer_cast<String>(value))
        return string->longLongValue();
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key)
{
    auto value = objectForKey(key);
    if (auto number = std::dynamic_pointer_cast<Number>(value))
        return number->doubleValue();
    if (auto string = std::dynamic_pointer_cast<String>(value))
        return string->doubleValue();
    return 0;
}

std::string UserDefaults::stringForKey(std::string_view key)
{
    auto value = objectForKey(key);
    if (auto string = std::dynamic_pointer_cast<String>(value))
        return string->text();
    if (auto number = std::dynamic_pointer_cast<Number>(value))
        return number->description();
    return {};
}

void UserDefaults::setObject(std::shared_ptr<Object> value, std::string_view key)
{
    std::lock_guard lock(m_mutex);
    m_volatile->setObject(std::move(value), key);
}

void UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    // The file's value and the registered default stay, so the key may still be found afterwards.
    m_volatile->removeObjectForKey(key);
    m_arguments->removeObjectForKey(key);
}

ErrorOr<void> UserDefaults::setPersistentObject(std::shared_ptr<Object> value, std::string_view key)
{
    auto folder = StandardFolders::preferences();
    auto path = FileManager::joinPath(folder, "Quorvel.plist");
    auto read = PropertyList::readFile(path);
    auto stored = read.isError() ? nullptr : std::dynamic_pointer_cast<Dictionary>(std::move(read).value());
    // A file that exists but is no dictionary is not ours to overwrite.
    if (!stored && FileManager::fileExistsAtPath(path))
        return Error("the settings file '" + path + "' cannot be read, so it is left as it is");
    auto contents = Dictionary::create();
    if (stored) {
        // Carries over the other keys; with no file yet, the new one holds just this key.
        for (auto const& entry : *stored)
            contents->setObject(entry.value, entry.key);
    }
    contents->setObject(value, key);
    auto xml = PropertyList::toXML(*contents);
    if (!FileManager::createDirectoryAtPath(folder, true)
        || !FileManager::writeAtomically(path, { reinterpret_cast<uint8_t const*>(xml.data()), xml.size() }))
        return Error("cannot write the settings file '" + path + "'");
    // Reached once the file is written, so a failed write leaves the values in memory as they
    // were.
    std::lock_guard lock(m_mutex);
    m_application = contents;
    // A run-time value would otherwise hide the one just stored; an argument of that name still
    // does.
    m_volatile->removeObjectForKey(key);
    return {};
}

void UserDefaults::registerDefaults(Dictionary const& defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto const& entry : defaults)
        m_registered->setObject(entry.value, entry.key);
}

void UserDefaults::setArguments(std::vector<std::string> const& arguments)
{
    auto domain = Dictionary::create();
    // Comparing i + 1 keeps an empty list from wrapping below zero and leaves out a last argument
    // with no value after it.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        auto const& argument = arguments[i];
        if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-') {
            domain->setObject(String::create(arguments[i + 1]), std::string_view(argument).substr(1));
            // Steps over the value, so it is not taken for a key: "-A -5 x" gives A the value
            // "-5", and x is passed over.
            ++i;
        }
    }
    std::lock_guard lock(m_mutex);
    m_arguments = domain;
}

} // namespace Base
