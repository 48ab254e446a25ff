/*
 * Checks the order in which settings are looked up and how a single value is saved to the settings
 * file. Both tests work on the one shared UserDefaults object, so each points it at a temporary
 * home and calls reload() to read from there. After that home is gone they reload once more, so
 * that later tests do not see its values. Arguments outlast a reload as far as these tests assume,
 * so they are cleared by hand.
 */
#include "tests/support/TemporaryHome.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/UserDefaults.h>

using namespace Base;

TEST(UserDefaults, ArgumentsThenFileThenRegistered)
{
    auto& defaults = UserDefaults::standardUserDefaults();
    {
        TemporaryHome home;
        // The test writes the file itself here, so the folder has to exist first.
        ASSERT_TRUE(FileManager::createDirectoryAtPath(home.path() + "/.config", true));
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>QVLProbeInterval</key><integer>45</integer>
<key>QVLStartMonitoringAtLaunch</key><true/>
<key>QVLExportFolder</key><string>~/Exports</string>
</dict></plist>)";
        ASSERT_TRUE(FileManager::writeAtomically(home.path() + "/.config/Quorvel.plist",
            { reinterpret_cast<uint8_t const*>(xml.data()), xml.size() }));

        // The shared object may hold settings read earlier, so it must read again now that the
        // file is in place.
        defaults.reload();
        // One key is also in the file and one is not: 45 from the file wins over 60, while 10 is
        // used because nothing else gives it.
        Dictionary registered;
        registered.setObject(Number::create(int64_t(60)), "QVLProbeInterval");
        registered.setObject(Number::create(int64_t(10)), "QVLLowAlertLevel");
        defaults.registerDefaults(registered);

        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45);
        EXPECT_TRUE(defaults.boolForKey("QVLStartMonitoringAtLaunch"));
        // The tilde comes back as written; reading a string does not expand it.
        EXPECT_EQ(defaults.stringForKey("QVLExportFolder"), "~/Exports");
        EXPECT_EQ(defaults.integerForKey("QVLLowAlertLevel"), 10);
        // A key that no source holds reads as 0 or false, not as an error.
        EXPECT_EQ(defaults.integerForKey("Missing"), 0);
        EXPECT_FALSE(defaults.boolForKey("Missing"));

        // The first entry is the program's name. A dash and key take the next entry as value, so
        // 30 replaces 45 and NO replaces true. --help must not swallow the key after it.
        defaults.setArguments(
            { "quorvel", "-QVLProbeInterval", "30", "--help", "-QVLStartMonitoringAtLaunch", "NO" });
        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 30);
        EXPECT_FALSE(defaults.boolForKey("QVLStartMonitoringAtLaunch"));
        // Arguments come before the file, so leaving them would change what later tests read.
        defaults.setArguments({});
    }
    defaults.reload();
}

// A value kept for the next run (a window's place, say) goes into the
// settings file beside what the file held, which is read anew first.
TEST(UserDefaults, PersistentValuesAreWrittenBesideTheFilesOwn)
{
    auto& defaults = UserDefaults::standardUserDefaults();
    {
        TemporaryHome home;
        // Drops values read from any earlier home before the first save.
        defaults.reload();
        auto path = home.path() + "/.config/Quorvel.plist";
        ASSERT_FALSE(defaults.setPersistentObject(String::create("first"), "QVLHUDFrame").isError())
            << "no folder and no file yet";
        // Another program writes its own setting meanwhile.
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>QVLProbeInterval</key><integer>45</integer>
<key>QVLHUDFrame</key><string>first</string>
</dict></plist>)";
        // Written behind the back of the shared object, which has not seen the 45 yet. Saving from
        // memory alone would lose it.
        ASSERT_TRUE(
            FileManager::writeAtomically(path, { reinterpret_cast<uint8_t const*>(xml.data()), xml.size() }));
        ASSERT_FALSE(
            defaults.setPersistentObject(String::create("{{1, 2}, {3, 4}}"), "QVLHUDFrame").isError());
        // The new value is visible at once, without a reload, and so is the 45 found while saving.
        EXPECT_EQ(defaults.stringForKey("QVLHUDFrame"), "{{1, 2}, {3, 4}}");
        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45);

        defaults.reload();
        EXPECT_EQ(defaults.stringForKey("QVLHUDFrame"), "{{1, 2}, {3, 4}}") << "in the file";
        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45) << "kept";

        // A file that is no property list is left alone.
        std::string junk = "not a property list";
        ASSERT_TRUE(FileManager::writeAtomically(
            path, { reinterpret_cast<uint8_t const*>(junk.data()), junk.size() }));
        auto refused = defaults.setPersistentObject(String::create("x"), "QVLHUDFrame");
        ASSERT_TRUE(refused.isError());
        // The message has to name the file, so that a user can tell which one is broken.
        EXPECT_NE(refused.error().text().find(path), std::string::npos) << refused.error().text();
        // A missing file would count as 0 bytes and fail here too, so this also shows that the
        // file was not removed.
        EXPECT_EQ(FileManager::contentsAtPath(path).value_or(std::vector<uint8_t> {}).size(), junk.size());
    }
    defaults.reload();
}
