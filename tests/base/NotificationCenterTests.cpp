/*
 * Registers callbacks with a local center, posts notifications and compares what arrived.
 * Observers and senders are plain ints that serve only as addresses, while the name and the sender
 * given at registration decide which posts reach a callback.
 */
#include <gtest/gtest.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/String.h>

using namespace Base;

TEST(NotificationCenter, DeliversByNameAndObject)
{
    NotificationCenter center;
    // Both ints hold 0, so only their addresses tell the two senders apart.
    int const sender = 0;
    int const other = 0;
    std::vector<std::string> received;
    int observerA = 0;
    int observerB = 0;
    center.addObserver(
        &observerA, "Changed", nullptr, [&](auto const& n) { received.push_back("A " + n.name); });
    center.addObserver(
        &observerB, "Changed", &sender, [&](auto const& n) { received.push_back("B " + n.name); });
    center.addObserver(&observerB, "", nullptr, [&](auto const& n) { received.push_back("B* " + n.name); });

    center.post("Changed", &sender, String::create("info"));
    center.post("Changed", &other);
    center.post("Other", &sender);
    EXPECT_EQ(received,
        (std::vector<std::string> {
            "A Changed", "B Changed", "B* Changed", "A Changed", "B* Changed", "B* Other" }));

    received.clear();
    // One call drops both registrations of observerB, so only A hears the next post.
    center.removeObserver(&observerB);
    center.post("Changed", &sender);
    EXPECT_EQ(received, std::vector<std::string> { "A Changed" });
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled)
{
    NotificationCenter center;
    int first = 0;
    int second = 0;
    int calls = 0;
    center.addObserver(&first, "N", nullptr, [&](auto const&) {
        ++calls;
        // The removal happens while "N" is being delivered, with second still waiting its turn;
        // calls would reach 2 if it were called anyway.
        center.removeObserver(&second);
    });
    center.addObserver(&second, "N", nullptr, [&](auto const&) { ++calls; });
    center.post("N", nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PassesUserInformation)
{
    NotificationCenter center;
    int observer = 0;
    std::shared_ptr<Object> seen;
    center.addObserver(&observer, "N", nullptr, [&](Notification const& n) { seen = n.userInfo; });
    auto info = String::create("payload");
    center.post("N", nullptr, info);
    EXPECT_EQ(seen, info);
}
