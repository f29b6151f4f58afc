#include "LanePorts.h"

namespace gs {

LaneIndex LaneDevices::ConnectedEntryCamera() {
    if (Connected(kEntry1))
        return kEntry1;
    return Connected(kEntry2) ? kEntry2 : kNoLane;
}

bool LaneDevices::OpenEntryBarriers(LaneIndex first, BarrierFailure onFailure) {
    const LaneIndex second = first == kEntry1 ? kEntry2 : first == kEntry2 ? kEntry1 : kNoLane;
    if (first == kNoLane)
        return false;
    if (second == kNoLane)
        return OpenGate(first);
    // Waited for, so that the cameras see the two commands in this order.
    const bool opened = OpenGateAndWait(first);
    if (opened || onFailure == BarrierFailure::kIgnored)
        OpenGate(second);
    return opened;
}

}  // namespace gs
