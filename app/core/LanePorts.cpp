#include "LanePorts.h"

namespace gs {

LaneIndex LaneDevices::ConnectedEntryCamera() {
    if (Connected(kEntry1))
        return kEntry1;
    return Connected(kEntry2) ? kEntry2 : kNoLane;
}

}  // namespace gs
