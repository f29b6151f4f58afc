/*
 * Maps each lane camera position to its fixed name; kNoLane or any other value gives an empty
 * string.
 */
#include "LaneIndex.h"

namespace gs {

const char* LaneCameraName(LaneIndex lane) {
    switch (lane) {
        case kEntry1:
            return "entry1";
        case kEntry2:
            return "entry2";
        case kExit1:
            return "exit1";
        case kExit2:
            return "exit2";
        default:
            return "";
    }
}

}  // namespace gs
