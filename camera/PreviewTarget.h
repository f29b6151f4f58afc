#pragma once

#include <memory>
#include <string>

namespace gs {

// Where a camera's live picture goes: the window gives one per camera panel.
//
// ShowPreviewFrame is called on a thread of the camera SDK, once per JPEG
// frame the camera sends, with bytes that nobody changes afterwards. The
// implementation must not touch widgets there: it hands the frame over to its
// own thread (a queued call) and returns quickly. Calls for one camera come in
// order from one thread; after ICE_IPCSDK_Close returns no more calls come.
class PreviewTarget {
  public:
    virtual ~PreviewTarget() = default;
    virtual void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) = 0;
};

}  // namespace gs
