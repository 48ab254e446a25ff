#pragma once

#include "../support/TemporaryHome.h"
#include "tests/support/ChildProcess.h"
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <model/MonitoringSession.h>
#include <platform/base/FileManager.h>
#include <string>
#include <thread>
#include <vector>

// Each test gets a HOME of its own (the store and the settings start out
// missing) and runs the built tool as a child process in the C locale and
// UTC, away from any system bus, reading the machine from a fixture tree
// given with --root.
class ToolTest : public ::testing::Test {
protected:
    using Result = ChildProcess::Result;

    void SetUp() override { ::setenv("TZ", "UTC", 1); }

    static ChildProcess::Environment environment(ChildProcess::Environment changes = {})
    {
        ChildProcess::Environment defaults { { "TZ", "UTC" }, { "LC_ALL", "C" }, { "LANGUAGE", std::nullopt },
            { "QUORVEL_ROOT", std::nullopt },
            { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus" } };
        changes.merge(defaults);
        return changes;
    }

    static Result run(std::vector<std::string> const& arguments, ChildProcess::Environment changes = {})
    {
        ChildProcess child(QUORVEL_TOOL, arguments, environment(std::move(changes)));
        EXPECT_TRUE(child.started());
        return child.result();
    }

    static std::string testMachine(std::string const& name)
    {
        return QUORVEL_TEST_DATA_DIR "/machines/" + name;
    }
    static std::string sampleMachine() { return QUORVEL_SOURCE_DIR "/resources/sample-machine"; }
    static std::string hwMachine(std::string const& name)
    {
        return QUORVEL_SOURCE_DIR "/tests/hw/data/machines/" + name;
    }

    // The service identifier `quorvel status` shows for the machine's first battery.
    static std::string serviceIdentifier(std::string const& root)
    {
        auto status = run({ "status", "--root", root }).out;
        auto at = status.find("  Service identifier ");
        if (at == std::string::npos)
            return {};
        auto start = status.find_first_not_of(' ', at + 21);
        return status.substr(start, status.find('\n', start) - start);
    }

    static std::vector<std::string> lines(std::string const& text) { return ChildProcess::lines(text); }

    std::string writeFile(std::string const& name, std::string_view contents) const
    {
        auto path = Base::FileManager::joinPath(home.path(), name);
        Base::FileManager::writeAtomically(
            path, { reinterpret_cast<uint8_t const*>(contents.data()), contents.size() });
        return path;
    }

    // The rows of a CSV text as Python's csv module reads them.
    std::vector<std::vector<std::string>> readCSV(std::string const& text, std::string const& delimiter) const
    {
        auto path = writeFile("export.csv", text);
        auto python = ChildProcess::run(
            "/usr/bin/python3", { QUORVEL_SOURCE_DIR "/tests/tools/read_csv.py", path, delimiter });
        EXPECT_EQ(python.status, 0) << python.err;
        std::vector<std::vector<std::string>> rows;
        for (auto const& line : python.lines()) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (;;) {
                auto end = line.find('\x1f', start);
                fields.push_back(
                    line.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            rows.push_back(std::move(fields));
        }
        return rows;
    }

    // The "<identifier>-<index>" folders of the store.
    std::vector<std::string> storeFolders() const
    {
        return Base::FileManager::contentsOfDirectoryAtPath(home.store())
            .value_or(std::vector<std::string> {});
    }

    // Waits for a condition that another process brings about; the limit
    // only keeps a broken child from hanging the test.
    template<typename Condition> static bool eventually(Condition condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    TemporaryHome home;
};
