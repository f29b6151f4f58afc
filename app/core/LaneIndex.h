#pragma once

// The four lane cameras by position, and their names.

namespace gs {

// A lane camera by its position; kNoLane when there is none to use.
enum LaneIndex { kNoLane = -1, kEntry1 = 0, kEntry2 = 1, kExit1 = 2, kExit2 = 3, kLaneCount = 4 };

// The camera's name in the ledger, in push paths and in settings sections:
// "entry1", "entry2", "exit1", "exit2"; empty for kNoLane.
const char* LaneCameraName(LaneIndex lane);

// The camera is one of the entry lane's two.
inline bool IsEntryLane(LaneIndex lane) {
    return lane == kEntry1 || lane == kEntry2;
}

}  // namespace gs
