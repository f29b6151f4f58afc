#pragma once

#include "camera/LaneEventSink.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace gs::test {

// Collects the posted plate events as the window thread's queue would.
class CollectingSink : public LaneEventSink {
  public:
    struct Posted {
        int laneCode;
        PlateEvent event;
    };
    bool HoldsBack(int, const std::string&) override { return false; }
    void PostLanePlate(int laneCode, PlateEvent event) override;
    bool WaitForCount(std::size_t count, int timeoutMs = 10000) const;
    std::vector<Posted> Events() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable posted_;
    std::vector<Posted> events_;
};

// Polls a condition every few milliseconds until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Short link timings so that reconnections in tests take milliseconds.
void UseFastLinkTimings();

// Files below a folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

}  // namespace gs::test
