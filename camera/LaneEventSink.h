#pragma once

#include "camera/PlateEvent.h"

namespace gs {

// Window message number of a lane plate event (user message base 1024 + 5).
inline constexpr int WM_LANE_PLATE = 1029;

// Receives the plate events of the four lane cameras for the window thread.
//
// PostLanePlate is called on a camera SDK thread, after the camera object's
// event fields were filled and the lane announcement was sent, with the
// camera's LaneCode and the event as its own copy. Each event is posted once;
// the events of one camera come in the order the camera sent them, calls for
// different cameras may overlap. The implementation queues the call to the
// window thread (a queued Qt call) and returns at once.
class LaneEventSink {
  public:
    virtual ~LaneEventSink() = default;
    virtual void PostLanePlate(int laneCode, PlateEvent event) = 0;
};

}  // namespace gs
