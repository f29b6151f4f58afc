#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gs {

// A decoded live picture: 8-bit RGB (3 bytes a pixel), rows of stride bytes
// (stride >= 3 * width; the bytes past a row's pixels mean nothing).
struct PreviewImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<unsigned char> rgb;
};

// Where a camera's live picture goes: the window gives one per camera panel.
//
// ShowPreviewFrame is called on a thread of the camera SDK, once per JPEG
// frame the camera sends, with bytes that nobody changes afterwards. The
// implementation must not touch widgets there: it hands the frame over to its
// own thread (a queued call) and returns quickly. Calls for one camera come in
// order from one thread; after ICE_IPCSDK_Close returns no more calls come.
//
// ShowPreviewImage is the same for a picture that is already decoded (an RTSP
// stream, RtspStream): same thread rules; after RtspStream::Stop returns no
// more calls come.
class PreviewTarget {
  public:
    virtual ~PreviewTarget() = default;
    virtual void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) = 0;
    virtual void ShowPreviewImage(std::shared_ptr<const PreviewImage> image) = 0;
};

}  // namespace gs
