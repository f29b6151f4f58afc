#include "CameraPreview.h"

#include <QPainter>

namespace gs {

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreview::ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        schedule = !pending_;
        pending_ = std::move(jpeg);
    }
    // One queued call per batch of frames: a slow window never builds a backlog.
    if (schedule)
        QMetaObject::invokeMethod(this, &CameraPreview::TakePendingFrame, Qt::QueuedConnection);
}

void CameraPreview::TakePendingFrame() {
    std::shared_ptr<const std::string> frame;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        frame.swap(pending_);
    }
    if (!frame)
        return;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(frame->data()), static_cast<int>(frame->size()),
                            "JPG")) {
        return;
    }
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
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

}  // namespace gs
