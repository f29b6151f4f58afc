#include "LanePorts.h"

namespace gs {

LaneIndex LaneDevices::ConnectedEntryCamera() {
    if (Connected(kEntry1))
        return kEntry1;
    return Connected(kEntry2) ? kEntry2 : kNoLane;
}

LaneIndex LaneDevices::ConnectedExitCamera() {
    if (Connected(kExit1))
        return kExit1;
    return Connected(kExit2) ? kExit2 : kNoLane;
}

}  // namespace gs
