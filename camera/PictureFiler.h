#pragma once

// Files the pictures of plate events on a thread of its own, so that the lane
// that took an event never waits for the disk (each picture is written and
// synced before it counts as filed; see SavePlateEventPictures). Events are
// filed in the order given; a filer being destroyed first files every event it
// was given.
//
// Threads: File may be called on any thread; the pictures are written on the
// filer's own thread. Ownership: the filer owns its thread and the events
// given to it. Failure: a picture that could not be written is left out of
// the paths, and why goes to the "logImage" debug log.

#include "camera/PlateEvent.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs {

class PictureFiler {
  public:
    PictureFiler();
    ~PictureFiler();
    PictureFiler(const PictureFiler&) = delete;
    PictureFiler& operator=(const PictureFiler&) = delete;

    // The paths written, full picture first, once the event's pictures are filed.
    std::shared_future<std::vector<std::string>> File(PlateEvent event);

  private:
    struct Job {
        PlateEvent event;
        std::promise<std::vector<std::string>> filed;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;     // last: starts once the members above exist
};

}  // namespace gs
