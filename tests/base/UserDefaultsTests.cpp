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

        defaults.reload();
        Dictionary registered;
        registered.setObject(Number::create(int64_t(60)), "QVLProbeInterval");
        registered.setObject(Number::create(int64_t(10)), "QVLLowAlertLevel");
        defaults.registerDefaults(registered);

        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 45);
        EXPECT_TRUE(defaults.boolForKey("QVLStartMonitoringAtLaunch"));
        EXPECT_EQ(defaults.stringForKey("QVLExportFolder"), "~/Exports");
        EXPECT_EQ(defaults.integerForKey("QVLLowAlertLevel"), 10);
        EXPECT_EQ(defaults.integerForKey("Missing"), 0);
        EXPECT_FALSE(defaults.boolForKey("Missing"));

        defaults.setArguments(
            { "quorvel", "-QVLProbeInterval", "30", "--help", "-QVLStartMonitoringAtLaunch", "NO" });
        EXPECT_EQ(defaults.integerForKey("QVLProbeInterval"), 30);
        EXPECT_FALSE(defaults.boolForKey("QVLStartMonitoringAtLaunch"));
        defaults.setArguments({});
    }
    defaults.reload();
}
