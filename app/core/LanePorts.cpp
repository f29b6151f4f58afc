#include "LanePorts.h"

namespace gs {

LaneIndex LaneDevices::ConnectedEntryCamera() {
    if (Connected(kEntry1))
        return kEntry1;
    return Connected(kEntry2) ? kEntry2 : kNoLane;
}

bool LaneDevices::OpenEntryBarriers(LaneIndex first) {
    const LaneIndex second = first == kEntry1 ? kEntry2 : first == kEntry2 ? kEntry1 : kNoLane;
    if (second == kNoLane)
        return OpenGate(first);
    if (!OpenGateAndWait(first))
        return false;
    OpenGate(second);
    return true;
}

}  // namespace gs
