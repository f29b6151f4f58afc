/*
 * Test helpers shared by the camera tests: a lane event sink that stores posted plate events under
 * a mutex and wakes waiters on each post, a polling wait with a deadline, a switch to short link
 * timings, and a sorted recursive file listing.
 */
#include "CameraTestSupport.h"

#include "camera/IceIpcSdk.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace gs::test {

void CollectingSink::PostLanePlate(int laneCode, PlateEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({laneCode, std::move(event)});
    // notify_all wakes every WaitForCount caller so each can recheck its own count against the new
    // size.
    posted_.notify_all();
}

bool CollectingSink::WaitForCount(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return events_.size() >= count; });
}

std::vector<CollectingSink::Posted> CollectingSink::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The deadline is checked only after the condition fails, so a condition that holds at the
        // deadline still counts as success.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void UseFastLinkTimings() {
    CameraLinkTimings t;
    t.connectTimeoutMs = 1000;
    t.commandTimeoutMs = 2000;
    t.captureTimeoutMs = 4000;
    t.reconnectMinMs = 10;
    t.reconnectMaxMs = 80;
    t.heartbeatMs = 200;
    t.idleTimeoutMs = 3000;
    SetCameraLinkTimings(t);
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // An error from opening or advancing the iterator ends the walk quietly, so a missing folder
    // yields an empty list.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace gs::test
