#pragma once

#include "Dictionary.h"
#include "Error.h"
#include "Object.h"
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// The user's settings, looked up in three domains in turn: the arguments
// the program was started with ("-QVLProbeInterval 30"), the application's
// property-list file Quorvel.plist in the preferences folder (~/.config, see
// StandardFolders), and the registered
// defaults. A value set persistently is written into that file too. A key found nowhere reads as false, 0 or
// nothing. Values set at run time stand in front of the file's. Safe to use from several threads.
class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();

    std::shared_ptr<Object> objectForKey(std::string_view key);
    bool boolForKey(std::string_view key);
    int64_t integerForKey(std::string_view key);
    double doubleForKey(std::string_view key);
    std::string stringForKey(std::string_view key);

    void setObject(std::shared_ptr<Object> value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    void registerDefaults(Dictionary const&);

    // Sets the value and writes it into the application's file, keeping what
    // the file holds under other keys (read anew, as another program may
    // have changed it); the error names the file.
    ErrorOr<void> setPersistentObject(std::shared_ptr<Object> value, std::string_view key);

    // The argument domain: every "-Key value" pair of the command line.
    void setArguments(std::vector<std::string> const& arguments);
    // Reads the application's file again (tests point HOME elsewhere first).
    void reload();

private:
    UserDefaults();

    std::mutex m_mutex;
    std::shared_ptr<Dictionary> m_arguments { Dictionary::create() };
    std::shared_ptr<Dictionary> m_volatile { Dictionary::create() };
    std::shared_ptr<Dictionary> m_application { Dictionary::create() };
    std::shared_ptr<Dictionary> m_registered { Dictionary::create() };
};

} // namespace Base
