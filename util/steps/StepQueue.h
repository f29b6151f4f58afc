#pragma once

// The station's work, one step at a time, in the order it came. A step is a
// piece of station work: a plate event, a timer tick, an operator's action
// that starts a workflow. Run starts a step at once when nothing is under way
// and otherwise keeps it at the end of one FIFO; a step runs to its end before
// the next one starts.
//
// While a step waits for an exchange (the backend, the office, a picture
// download) through Wait, the exchange runs on the queue's one worker thread
// and the window thread goes on painting (the grid, the status line, the live
// pictures). The operator's clicks and keys stay in the window system's queue
// meanwhile and reach the window once the step ended; what they start is a
// step of its own, and every one of them is delivered.
//
// A window that is no step (a message box, the settings dialog, the list
// window) opens through Open: once the step under way ended, in its turn
// among the kept steps. The clicks and keys given before it are delivered
// first, so a window never swallows them; while it is open, the steps after
// it go on in its event loop. A step's message to the operator (AfterStep)
// opens after the step ended, before the next kept step: the step first does
// all its work on the plate it handled, and a box left open holds nothing up.
//
// Each kept step names the object it runs on and is dropped if that object
// is gone by its turn. A step kept under a key (a timer's tick) is kept once:
// a tick that comes while the same tick waits is dropped, so after a long
// exchange a timer runs one round, not a pile of them.
//
// Threads: everything but the exchanges on the thread that made the queue
// (the window thread); the exchanges on the worker, one after the other.
// Ownership: owns the kept steps and the worker thread, which it ends on
// destruction. Failure: a step catches what it throws (the queue lets nothing
// through: an escaped exception still ends the step); what an exchange
// throws, Wait throws on the window thread.

#include "util/CallWaiter.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gs {

class StepQueue : public QObject, public CallWaiter {
    Q_OBJECT
  public:
    explicit StepQueue(QObject* parent = nullptr);
    ~StepQueue() override;
    StepQueue(const StepQueue&) = delete;
    StepQueue& operator=(const StepQueue&) = delete;

    // A step on owner: now when nothing is under way, else after what is kept.
    // tick: a key under which the step is kept at most once (null: no key).
    void Run(QObject* owner, std::function<void()> step, const void* tick = nullptr);
    // A window on owner that is no step: opens in its turn once the step under
    // way ended; the steps after it go on while it is open.
    void Open(QObject* owner, std::function<void()> window);
    // Inside a step: opens the window after the step ended. Outside: as Open.
    void AfterStep(QObject* owner, std::function<void()> window);

    // CallWaiter: runs the exchange on the worker while the window thread
    // goes on; steps that come meanwhile are kept.
    void Wait(const std::function<void()>& exchange) override;

    // A step runs or an exchange is under way: a new step is kept.
    bool Busy() const { return stepDepth_ > 0 || waitDepth_ > 0; }
    bool InStep() const { return stepDepth_ > 0; }
    bool Waiting() const { return waitDepth_ > 0; }
    // Steps and windows kept for later.
    std::size_t Kept() const { return items_.size() + afterStep_.size(); }

  signals:
    // Nothing runs any more and nothing is kept.
    void settled();

  private:
    enum class Kind { kStep, kWindow };
    struct Item {
        Kind kind = Kind::kStep;
        QPointer<QObject> owner;
        std::function<void()> work;
        const void* tick = nullptr;
    };

    void Keep(Item item);
    void Drain();
    void PostDrain();
    void RunStep(Item& item);
    void RunWindow(Item& item);
    bool TickKept(const void* tick) const;
    void WorkerLoop();

    std::deque<Item> items_;
    std::vector<Item> afterStep_;  // the running step's messages
    int stepDepth_ = 0;
    int waitDepth_ = 0;
    bool drainPosted_ = false;

    // The worker and its exchanges, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> exchanges_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace gs
