/*
 * Runs a backend exchange on a worker thread while a nested event loop, with user input and socket
 * notifiers excluded, keeps the window painting. depth_ counts nested waits, so kept steps are
 * reposted in order and exchangeEnded is emitted only when the outermost wait ends. After that,
 * anything the exchange threw is rethrown on the window thread.
 */
#include "WindowCallWaiter.h"

#include <QEventLoop>

#include <exception>
#include <thread>

namespace gs {

void WindowCallWaiter::Wait(const std::function<void()>& exchange) {
    QEventLoop loop;
    std::exception_ptr failure;
    ++depth_;
    std::thread worker([&] {
        try {
            exchange();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so the quit waits in the window thread's queue until exec runs, even if the
        // exchange ends before the loop starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Clicks, keys and socket notifiers stay queued until the exchange ended.
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    worker.join();
    if (--depth_ == 0) {
        // Reposting rather than calling keeps each kept step behind events already queued.
        for (auto& step : kept_) QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
        kept_.clear();
        emit exchangeEnded();
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool WindowCallWaiter::Defer(std::function<void()> step) {
    if (!Waiting())
        return false;
    kept_.push_back(std::move(step));
    return true;
}

}  // namespace gs
