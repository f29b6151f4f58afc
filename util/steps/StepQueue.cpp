#include "StepQueue.h"

#include "util/DebugLog.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <utility>

namespace gs {

StepQueue::StepQueue(QObject* parent) : QObject(parent), worker_([this] { WorkerLoop(); }) {}

StepQueue::~StepQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void StepQueue::Run(QObject* owner, std::function<void()> step, const void* tick) {
    if (tick != nullptr && TickKept(tick))
        return;
    Keep(Item{Kind::kStep, owner, std::move(step), tick});
}

void StepQueue::Open(QObject* owner, std::function<void()> window) {
    Keep(Item{Kind::kWindow, owner, std::move(window), nullptr});
}

void StepQueue::AfterStep(QObject* owner, std::function<void()> window) {
    if (InStep())
        afterStep_.push_back(Item{Kind::kWindow, owner, std::move(window), nullptr});
    else
        Open(owner, std::move(window));
}

void StepQueue::Keep(Item item) {
    items_.push_back(std::move(item));
    Drain();
}

void StepQueue::Drain() {
    while (!Busy() && !items_.empty()) {
        Item item = std::move(items_.front());
        items_.pop_front();
        if (!item.owner)
            continue;  // what it ran on is gone
        if (item.kind == Kind::kStep)
            RunStep(item);
        else
            RunWindow(item);
    }
    if (!Busy() && items_.empty())
        emit settled();
}

void StepQueue::PostDrain() {
    if (drainPosted_)
        return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drainPosted_ = false;
            Drain();
        },
        Qt::QueuedConnection);
}

void StepQueue::RunStep(Item& item) {
    ++stepDepth_;
    try {
        item.work();
    } catch (const std::exception& e) {
        // A step that lets a failure escape still ends; the lanes go on.
        DebugLog(std::string("step failed: ") + e.what(), "steps");
    } catch (...) {
        DebugLog("step failed", "steps");
    }
    --stepDepth_;
    // The step's messages come before the steps kept meanwhile.
    for (auto it = afterStep_.rbegin(); it != afterStep_.rend(); ++it) items_.push_front(std::move(*it));
    afterStep_.clear();
}

void StepQueue::RunWindow(Item& item) {
    // Keys and clicks given during the step reach the main window first: a
    // window opened over it now would swallow them.
    QCoreApplication::processEvents();
    if (!item.owner)
        return;
    // The steps after the window go on in its event loop.
    PostDrain();
    item.work();
}

bool StepQueue::TickKept(const void* tick) const {
    for (const Item& item : items_) {
        if (item.tick == tick && item.owner)
            return true;
    }
    return false;
}

void StepQueue::Wait(const std::function<void()>& exchange) {
    // What the worker hands back, under mutex_ (the event that wakes the loop
    // carries no ordering the thread checkers can see).
    struct Outcome {
        bool done = false;
        std::exception_ptr failure;
    } outcome;
    QEventLoop loop;
    const auto ended = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcome.done;
    };
    // The loop may be gone by the time the wake-up is taken (the application
    // quit all loops and Wait returned): the wake-up then finds nothing to quit.
    const QPointer<QEventLoop> waiting(&loop);
    ++waitDepth_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exchanges_.emplace_back([&, waiting] {
            std::exception_ptr failure;
            try {
                exchange();
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> done(mutex_);
                outcome.done = true;
                outcome.failure = std::move(failure);  // the worker keeps no reference to it
            }
            QMetaObject::invokeMethod(
                this,
                [waiting] {
                    if (waiting)
                        waiting->quit();
                },
                Qt::QueuedConnection);
        });
    }
    wake_.notify_one();
    // Clicks, keys and socket notifiers stay queued until the exchange ended.
    while (!ended()) loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    --waitDepth_;
    // Steps kept during an exchange outside a step run once the caller is done.
    if (!Busy() && !items_.empty())
        PostDrain();
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure = outcome.failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void StepQueue::WorkerLoop() {
    for (;;) {
        std::function<void()> exchange;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !exchanges_.empty(); });
            if (exchanges_.empty())
                return;
            exchange = std::move(exchanges_.front());
            exchanges_.pop_front();
        }
        exchange();
    }
}

}  // namespace gs
