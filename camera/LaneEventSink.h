#pragma once

#include "camera/PlateEvent.h"

namespace gs {

// Window message number of a lane plate event (user message base 1024 + 5).
inline constexpr int WM_LANE_PLATE = 1029;

// The entry cameras' LaneCodes are 1 and 2, the exit cameras' 11 and 12.
inline bool IsEntryLaneCode(int laneCode) {
    return laneCode == 1 || laneCode == 2;
}

// Receives the plate events of the four lane cameras for the window thread.
//
// HoldsBack is asked on the camera SDK thread as soon as a plate was read,
// before anything is announced: a read it holds back is announced nowhere and
// posted with heldBack set. PostLanePlate is called on the same thread after
// the camera object's event fields were filled and the lane announcement (if
// any) was sent, with the camera's LaneCode and the event as its own copy. Each event is posted once;
// the events of one camera come in the order the camera sent them, calls for
// different cameras may overlap. The implementation queues the call to the
// window thread (a queued Qt call) and returns at once.
class LaneEventSink {
  public:
    virtual ~LaneEventSink() = default;
    virtual bool HoldsBack(int laneCode, const std::string& gbkPlate) = 0;
    virtual void PostLanePlate(int laneCode, PlateEvent event) = 0;
};

}  // namespace gs
