// The station's steps: one at a time, each to its end, in the order they
// came; the window thread goes on while a step waits for an exchange.

#include "util/steps/StepQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gs {
namespace {

using namespace std::chrono_literals;

// Runs the window thread's events until the condition holds (at most 5 s).
bool SpinUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class StepQueueTest : public ::testing::Test {
  protected:
    // A step that waits for an exchange which ends once release is set.
    std::function<void()> WaitingStep(const std::string& name, std::promise<void>& release) {
        return [this, name, &release] {
            done.push_back(name + " begins");
            steps.Wait([&release] { release.get_future().wait_for(5s); });
            done.push_back(name + " ends");
        };
    }
    std::function<void()> Note(const std::string& name) {
        return [this, name] { done.push_back(name); };
    }

    StepQueue steps;
    QObject owner;
    std::vector<std::string> done;
};

TEST_F(StepQueueTest, TheWindowThreadGoesOnWhileAStepWaitsForItsExchange) {
    std::promise<void> answered;
    bool waitingSeenByTheWindowThread = false;
    // The exchange ends only once the window thread has handled an event of its own.
    QTimer::singleShot(0, [&] {
        waitingSeenByTheWindowThread = steps.Waiting() && steps.InStep();
        answered.set_value();
    });
    std::future_status status = std::future_status::timeout;
    steps.Run(&owner, [&] { steps.Wait([&] { status = answered.get_future().wait_for(5s); }); });

    EXPECT_EQ(status, std::future_status::ready) << "the window thread was blocked in the exchange";
    EXPECT_TRUE(waitingSeenByTheWindowThread);
    EXPECT_FALSE(steps.Busy());
}

TEST_F(StepQueueTest, StepsThatComeWhileOneWaitsRunAfterItToTheirEndInTheirOrder) {
    std::promise<void> firstAnswered;
    std::promise<void> secondAnswered;
    QTimer::singleShot(0, [&] {
        steps.Run(&owner, WaitingStep("plate entry1", secondAnswered));
        steps.Run(&owner, Note("grid print"));
        steps.Run(&owner, Note("plate exit1"));
        EXPECT_EQ(steps.Kept(), 3u);
        firstAnswered.set_value();
    });
    // The second step's exchange ends while the window thread runs its own events.
    QTimer::singleShot(50, [&] { secondAnswered.set_value(); });
    steps.Run(&owner, WaitingStep("manual entry", firstAnswered));

    EXPECT_EQ(done,
              (std::vector<std::string>{"manual entry begins", "manual entry ends", "plate entry1 begins",
                                        "plate entry1 ends", "grid print", "plate exit1"}));
    EXPECT_EQ(steps.Kept(), 0u);
}

TEST_F(StepQueueTest, ATimersTickKeptForLaterIsKeptOnce) {
    std::promise<void> answered;
    const int tick = 0;
    int rounds = 0;
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 5; ++i)
            steps.Run(
                &owner, [&] { ++rounds; }, &tick);
        steps.Run(&owner, Note("other step"));
        answered.set_value();
    });
    steps.Run(&owner, WaitingStep("long exchange", answered));
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(done.back(), "other step");

    // Once it ran, the next tick is kept again.
    steps.Run(
        &owner, [&] { ++rounds; }, &tick);
    EXPECT_EQ(rounds, 2);
}

TEST_F(StepQueueTest, AKeptStepIsDroppedWhenWhatItRunsOnIsGone) {
    std::promise<void> answered;
    auto window = std::make_unique<QObject>();
    QTimer::singleShot(0, [&] {
        steps.Run(window.get(), Note("reprint in a closed window"));
        steps.Run(&owner, Note("plate exit1"));
        window.reset();
        answered.set_value();
    });
    steps.Run(&owner, WaitingStep("manual entry", answered));
    EXPECT_EQ(done, (std::vector<std::string>{"manual entry begins", "manual entry ends", "plate exit1"}));
}

// A message box that stays open until the test lets it go, as an operator does.
TEST_F(StepQueueTest, AStepsMessageOpensAfterTheStepAndStepsGoOnWhileItIsOpen) {
    bool boxOpen = false;
    QEventLoop box;
    steps.Run(&owner, [&] {
        steps.AfterStep(&owner, [&] {
            done.push_back("box opens");
            boxOpen = true;
            QTimer::singleShot(0, [&] {
                // A plate event while the box is up is a step of its own, handled at once.
                steps.Run(&owner, Note("plate entry1"));
                QTimer::singleShot(0, &box, &QEventLoop::quit);
            });
            box.exec();
            boxOpen = false;
            done.push_back("box closed");
        });
        done.push_back("entry let in");
    });
    EXPECT_FALSE(boxOpen);
    EXPECT_EQ(done, (std::vector<std::string>{"entry let in", "box opens", "plate entry1", "box closed"}));
}

TEST_F(StepQueueTest, AStepsMessageOpensBeforeTheStepsKeptWhileItWaited) {
    std::promise<void> answered;
    QEventLoop box;
    QTimer::singleShot(0, [&] {
        steps.Run(&owner, Note("plate entry1"));
        answered.set_value();
    });
    steps.Run(&owner, [&] {
        steps.Wait([&] { answered.get_future().wait_for(5s); });
        steps.AfterStep(&owner, [&] {
            done.push_back("box opens");
            QTimer::singleShot(0, &box, &QEventLoop::quit);
            box.exec();
            done.push_back("box closed");
        });
    });
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 3; }));
    EXPECT_EQ(done, (std::vector<std::string>{"box opens", "plate entry1", "box closed"}));
}

TEST_F(StepQueueTest, AWindowOpensOnceTheStepUnderWayEnded) {
    std::promise<void> answered;
    QTimer::singleShot(0, [&] {
        steps.Open(&owner, Note("settings dialog"));
        steps.Run(&owner, Note("plate entry1"));
        answered.set_value();
    });
    steps.Run(&owner, WaitingStep("exit by hand", answered));
    EXPECT_EQ(done, (std::vector<std::string>{"exit by hand begins", "exit by hand ends", "settings dialog",
                                              "plate entry1"}));
}

TEST_F(StepQueueTest, StepsThatComeDuringAnExchangeOutsideAStepRunOnceTheCallerIsDone) {
    // The list window's search waits for the backend without being a step.
    std::promise<void> answered;
    QTimer::singleShot(0, [&] {
        steps.Run(&owner, Note("plate entry1"));
        answered.set_value();
    });
    steps.Wait([&] { answered.get_future().wait_for(5s); });
    done.push_back("search shown");
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<std::string>{"search shown", "plate entry1"}));
}

TEST_F(StepQueueTest, OneWorkerThreadServesEveryExchange) {
    std::set<std::thread::id> workers;
    for (int i = 0; i < 5; ++i) steps.Wait([&] { workers.insert(std::this_thread::get_id()); });
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
}

TEST_F(StepQueueTest, WhatTheExchangeThrowsComesBackOnTheCallingThreadAndTheNextStepRuns) {
    EXPECT_THROW(steps.Wait([] { throw std::runtime_error("Read timed out"); }), std::runtime_error);
    EXPECT_FALSE(steps.Waiting());
    steps.Run(&owner, [] { throw std::runtime_error("a step that lets its failure escape"); });
    steps.Run(&owner, Note("next step"));
    EXPECT_EQ(done, std::vector<std::string>{"next step"});
}

}  // namespace
}  // namespace gs
