// The window thread through a backend exchange: it goes on with its events,
// and what would start another step waits until the exchange ended.

#include "app/core/WindowCallWaiter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs {
namespace {

using namespace std::chrono_literals;

TEST(WindowCallWaiterTest, TheWindowThreadGoesOnWhileTheExchangeRuns) {
    WindowCallWaiter waiter;
    std::promise<void> answered;
    bool waitingSeenByTheWindowThread = false;
    // The exchange ends only once the window thread has handled an event of its own.
    QTimer::singleShot(0, [&] {
        waitingSeenByTheWindowThread = waiter.Waiting();
        answered.set_value();
    });
    std::future_status status = std::future_status::timeout;
    waiter.Wait([&] { status = answered.get_future().wait_for(5s); });

    EXPECT_EQ(status, std::future_status::ready) << "the window thread was blocked in the exchange";
    EXPECT_TRUE(waitingSeenByTheWindowThread);
    EXPECT_FALSE(waiter.Waiting());
}

TEST(WindowCallWaiterTest, StepsThatComeMeanwhileRunAfterItInTheirOrder) {
    WindowCallWaiter waiter;
    std::vector<std::string> done;
    std::promise<void> stepsKept;
    QTimer::singleShot(0, [&] {
        for (const char* name : {"plate entry1", "timer tick", "plate exit1"}) {
            const bool kept = waiter.Defer([&done, name] { done.emplace_back(name); });
            EXPECT_TRUE(kept) << name;
        }
        stepsKept.set_value();
    });
    int endings = 0;
    QObject::connect(&waiter, &WindowCallWaiter::exchangeEnded, [&] { ++endings; });

    waiter.Wait([&] { stepsKept.get_future().wait_for(5s); });
    EXPECT_TRUE(done.empty()) << "a kept step ran inside the exchange";
    EXPECT_EQ(endings, 1);

    QCoreApplication::processEvents();
    EXPECT_EQ(done, (std::vector<std::string>{"plate entry1", "timer tick", "plate exit1"}));
    EXPECT_FALSE(waiter.Defer([&] { done.emplace_back("late"); })) << "nothing to wait for any more";
}

TEST(WindowCallWaiterTest, WhatTheExchangeThrowsComesBackOnTheCallingThread) {
    WindowCallWaiter waiter;
    EXPECT_THROW(waiter.Wait([] { throw std::runtime_error("Read timed out"); }), std::runtime_error);
    EXPECT_FALSE(waiter.Waiting());
}

}  // namespace
}  // namespace gs
