#include "camera/RtspStream.h"

#include "camera/JpegEncode.h"

#include "camera/JpegError.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace gs {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ToNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

// The address without a user name and password, for the log.
std::string Redacted(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t pathStart = url.find('/', hostStart);
    const std::size_t at = url.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

// Once per process: FFmpeg's own messages would go to stderr; the stream's
// faults go to its fault log instead.
void InitFfmpegOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
    });
}

}  // namespace

// The FFmpeg objects of one connection, freed together.
struct RtspStream::Session {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int video = -1;          // the stream index of the pictures
    bool intraOnly = false;  // every frame stands alone (MJPEG)

    ~Session() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

RtspStream::RtspStream(Options options) : options_(std::move(options)) {
    InitFfmpegOnce();
}

RtspStream::~RtspStream() {
    Stop();
}

void RtspStream::Start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread(&RtspStream::Run, this);
}

void RtspStream::Stop() {
    {
        // Under the mutex: the back-off wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<const PreviewImage> RtspStream::LatestImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::optional<std::chrono::steady_clock::time_point> RtspStream::LastFrameAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFrameAt_;
}

bool RtspStream::CaptureJpeg(std::string& jpeg) const {
    const std::shared_ptr<const PreviewImage> image = LatestImage();
    if (!image)
        return false;
    jpeg = EncodeRgbJpeg(image->rgb.data(), image->width, image->height,
                         static_cast<std::size_t>(image->stride), 90);
    return !jpeg.empty();
}

void RtspStream::Note(const std::string& kind, const std::string& text) {
    if (options_.faults)
        options_.faults->Note(kind, text);
}

void RtspStream::WaitBackoff(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
}

void RtspStream::SetDeadline(Clock::time_point deadline) {
    deadlineNs_ = ToNs(deadline);
}

// FFmpeg asks this while it waits on the network: nonzero gives up.
int RtspStream::Interrupt(void* self) {
    const auto* stream = static_cast<const RtspStream*>(self);
    return stream->stopping_ || ToNs(Clock::now()) > stream->deadlineNs_ ? 1 : 0;
}

void RtspStream::Run() {
    const int minMs = std::max(1, options_.reconnectMinMs);
    const int maxMs = std::max(minMs, options_.reconnectMaxMs);
    int backoff = minMs;
    while (!stopping_) {
        bool gotPictures = false;
        if (RunSession(gotPictures) == End::Stopped)
            return;
        if (gotPictures)
            backoff = minMs;
        WaitBackoff(backoff);
        backoff = std::min(backoff * 2, maxMs);
    }
}

std::string RtspStream::Open(Session& s) {
    s.format = avformat_alloc_context();
    if (s.format == nullptr)
        return "out of memory";
    s.format->interrupt_callback.callback = &RtspStream::Interrupt;
    s.format->interrupt_callback.opaque = this;
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "rtsp_transport", "tcp", 0);
    av_dict_set(&settings, "timeout", std::to_string(static_cast<std::int64_t>(StallMs()) * 1000).c_str(), 0);
    // A short look at the stream, so that the first picture shows at once.
    av_dict_set(&settings, "probesize", "131072", 0);
    av_dict_set(&settings, "analyzeduration", "500000", 0);
    const int opened = avformat_open_input(&s.format, options_.url.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    if (opened < 0)
        return AvError(opened);
    if (const int r = avformat_find_stream_info(s.format, nullptr); r < 0)
        return AvError(r);
    const AVCodec* codec = nullptr;
    s.video = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.video < 0 || codec == nullptr)
        return s.video == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video stream";
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != s.video)
            s.format->streams[i]->discard = AVDISCARD_ALL;  // sound and data: not even kept
    }
    s.decoder = avcodec_alloc_context3(codec);
    if (s.decoder == nullptr ||
        avcodec_parameters_to_context(s.decoder, s.format->streams[s.video]->codecpar) < 0)
        return "the decoder cannot be set up";
    s.decoder->thread_count = 1;  // the stream's own thread only
    s.decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (const int r = avcodec_open2(s.decoder, codec, nullptr); r < 0)
        return "the decoder cannot be opened: " + AvError(r);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    s.intraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr)
        return "out of memory";
    return {};
}

RtspStream::End RtspStream::RunSession(bool& gotPictures) {
    const std::string where = Redacted(options_.url);
    // Connecting, the short probe and the first frame together get one stall time.
    SetDeadline(Clock::now() + std::chrono::milliseconds(StallMs()));
    Session s;
    // Closing says goodbye (TEARDOWN) to a server that may be gone: not for long.
    struct ShortGoodbye {
        RtspStream* stream;
        ~ShortGoodbye() { stream->SetDeadline(Clock::now() + std::chrono::milliseconds(500)); }
    } goodbye{this};
    const std::string failure = Open(s);
    if (stopping_)
        return End::Stopped;
    if (!failure.empty()) {
        Note("connection failed", "cannot open " + where + ": " + failure);
        return End::Failed;
    }

    // Pictures are handed on at framesPerSecond at most: due times one period apart.
    const auto period = options_.framesPerSecond > 0
                            ? std::chrono::nanoseconds(1000000000LL / options_.framesPerSecond)
                            : std::chrono::nanoseconds(0);
    auto nextDue = Clock::now();
    std::string dropped;
    for (;;) {
        const int read = av_read_frame(s.format, s.packet);
        if (stopping_)
            return End::Stopped;
        if (read < 0) {
            if (read == AVERROR_EXIT)
                dropped = "no picture for " + std::to_string(StallMs()) + " ms";
            else if (read == AVERROR_EOF)
                dropped = "the stream ended";
            else
                dropped = "read failed: " + AvError(read);
            break;
        }
        if (s.packet->stream_index != s.video) {
            av_packet_unref(s.packet);
            continue;
        }
        // A frame that stands alone and is not due needs no decoding.
        if (s.intraOnly && Clock::now() < nextDue) {
            av_packet_unref(s.packet);
            FrameCame();
            continue;
        }
        const int sent = avcodec_send_packet(s.decoder, s.packet);
        av_packet_unref(s.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            Note("bad frame", "a frame from " + where + " that does not decode: " + AvError(sent));
            continue;
        }
        while (avcodec_receive_frame(s.decoder, s.frame) == 0) {
            const auto now = FrameCame();
            // Shown all the same: a patched picture is better than none.
            if (s.frame->decode_error_flags != 0)
                Note("bad frame", "a picture from " + where + " with parts that did not decode");
            if (now >= nextDue) {
                if (auto picture = Picture(s)) {
                    nextDue = std::max(nextDue + period, now);
                    // Counted before its first picture is seen: whoever sees it sees the session.
                    if (!gotPictures) {
                        gotPictures = true;
                        if (sessions_++ > 0)
                            Note("reconnected", "pictures from " + where + " again");
                    }
                    HandOn(std::move(picture));
                }
            }
            av_frame_unref(s.frame);
        }
    }
    Note("connection dropped", where + ": " + dropped + "; it is opened again");
    return End::Dropped;
}

Clock::time_point RtspStream::FrameCame() {
    const auto now = Clock::now();
    ++framesReceived_;
    SetDeadline(now + std::chrono::milliseconds(StallMs()));
    std::lock_guard<std::mutex> lock(mutex_);
    lastFrameAt_ = now;
    return now;
}

std::shared_ptr<const PreviewImage> RtspStream::Picture(Session& s) {
    const int w = s.frame->width;
    const int h = s.frame->height;
    if (w <= 0 || h <= 0)
        return nullptr;
    // The same context as long as the size and the format stay.
    s.scaler = sws_getCachedContext(s.scaler, w, h, static_cast<AVPixelFormat>(s.frame->format), w, h,
                                    AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) {
        Note("bad frame",
             "a picture from " + Redacted(options_.url) + " in a format that cannot be converted");
        return nullptr;
    }
    auto image = std::make_shared<PreviewImage>();
    image->width = w;
    image->height = h;
    // swscale's vector code writes whole blocks of pixels past the width:
    // rows of a multiple of 32 pixels keep it inside the row.
    image->stride = 3 * ((w + 31) & ~31);
    image->rgb.resize(static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(h));
    unsigned char* planes[4] = {image->rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {image->stride, 0, 0, 0};
    sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, h, planes, strides);
    return image;
}

void RtspStream::HandOn(std::shared_ptr<const PreviewImage> picture) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = picture;
    }
    ++handedOn_;
    if (options_.target != nullptr)
        options_.target->ShowPreviewImage(std::move(picture));
}

}  // namespace gs
