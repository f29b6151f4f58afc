/*
 * Runs one worker thread that takes plate events from the queue in order and fulfils each event's
 * promise with the paths SavePlateEventPictures wrote. File and the destructor share the queue and
 * the stopping flag under mutex_, and wake the worker through wake_.
 */
#include "camera/PictureFiler.h"

#include "camera/Snapshot.h"
#include "util/DebugLog.h"

#include <exception>
#include <utility>

namespace gs {

PictureFiler::PictureFiler() : thread_([this] { Run(); }) {}

PictureFiler::~PictureFiler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::shared_future<std::vector<std::string>> PictureFiler::File(PlateEvent event) {
    Job job{std::move(event), {}};
    std::shared_future<std::vector<std::string>> filed = job.filed.get_future().share();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return filed;
}

void PictureFiler::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;  // stopping, and everything given is filed
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::vector<std::string> paths;
        try {
            paths = SavePlateEventPictures(job.event);
        } catch (const std::exception& e) {
            DebugLog(e.what(), "logImage");
        }
        // The promise is set even when saving threw, then with no paths, so no caller waiting on
        // the future is left hanging.
        job.filed.set_value(std::move(paths));
    }
}

}  // namespace gs
