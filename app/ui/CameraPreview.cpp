/*
 * Shows one camera's live picture. Camera threads hand in JPEG frames or decoded RGB images
 * through Schedule, which keeps only the newest under a mutex. It queues one call to
 * TakePendingFrame on the window thread, which decodes or wraps the picture, stores it and
 * repaints. paintEvent letterboxes the picture or shows a placeholder.
 */
#include "CameraPreview.h"

#include <QPainter>

namespace gs {

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreview::ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) {
    Schedule(std::move(jpeg), nullptr);
}

void CameraPreview::ShowPreviewImage(std::shared_ptr<const PreviewImage> image) {
    Schedule(nullptr, std::move(image));
}

void CameraPreview::Schedule(std::shared_ptr<const std::string> jpeg,
                             std::shared_ptr<const PreviewImage> image) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // A call is queued only when nothing was pending; later frames just replace the pending
        // one.
        schedule = !pendingJpeg_ && !pendingImage_;
        // One argument is always null, so after this at most one kind of picture is pending.
        pendingJpeg_ = std::move(jpeg);
        pendingImage_ = std::move(image);
    }
    // One queued call per batch of frames: a slow window never builds a backlog.
    if (schedule)
        QMetaObject::invokeMethod(this, &CameraPreview::TakePendingFrame, Qt::QueuedConnection);
}

namespace {

// A QImage over the pixels of a decoded picture, which it keeps alive: no copy.
QImage WrapImage(std::shared_ptr<const PreviewImage> image) {
    // Needs at least 3 bytes a pixel per row and rgb covering stride × height; for example, width
    // 640 requires a stride of at least 1920.
    if (image->width <= 0 || image->height <= 0 || image->stride < 3 * image->width ||
        image->rgb.size() <
            static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(image->height)) {
        return QImage();
    }
    const PreviewImage& pixels = *image;
    // The heap copy of the pointer is freed by the cleanup function once the last QImage sharing
    // these pixels goes.
    auto* keep = new std::shared_ptr<const PreviewImage>(std::move(image));
    return QImage(
        pixels.rgb.data(), pixels.width, pixels.height, pixels.stride, QImage::Format_RGB888,
        [](void* kept) { delete static_cast<std::shared_ptr<const PreviewImage>*>(kept); }, keep);
}

}  // namespace

void CameraPreview::TakePendingFrame() {
    std::shared_ptr<const std::string> jpeg;
    std::shared_ptr<const PreviewImage> decoded;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // Swapping empties the pending slots, so the next Schedule queues a new call.
        jpeg.swap(pendingJpeg_);
        decoded.swap(pendingImage_);
    }
    QImage image;
    if (decoded) {
        image = WrapImage(std::move(decoded));
    } else if (jpeg) {
        // If decoding fails, the image stays null, and the frame is dropped while the previous
        // picture remains.
        image.loadFromData(reinterpret_cast<const uchar*>(jpeg->data()), static_cast<int>(jpeg->size()),
                           "JPG");
    }
    if (image.isNull())
        return;
    picture_ = std::move(image);
    ++framesShown_;
    update();
}

void CameraPreview::SetOnline(bool online) {
    setToolTip(online ? QStringLiteral("在线") : QStringLiteral("离线"));
}

void CameraPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), picture_.isNull() ? QColor(235, 235, 235) : QColor(Qt::black));
    if (picture_.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("无视频"));
        return;
    }
    // For example, a 1920×1080 picture in an 800×600 widget is drawn 800×450, at a top offset of
    // 75.
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

}  // namespace gs
