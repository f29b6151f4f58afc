#pragma once

#include "camera/PreviewTarget.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>

namespace gs {

// The live picture of one lane camera inside its panel. Frames (JPEG) and
// decoded pictures (RGB) arrive on a camera thread; only the newest one
// waiting is kept, and it is decoded (JPEG) or wrapped (RGB, not copied) and
// drawn on the window thread.
class CameraPreview : public QWidget, public PreviewTarget {
    Q_OBJECT
  public:
    explicit CameraPreview(QWidget* parent = nullptr);

    void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) override;
    void ShowPreviewImage(std::shared_ptr<const PreviewImage> image) override;
    void SetOnline(bool online);
    int FramesShown() const { return framesShown_; }
    const QImage& Picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Schedule(std::shared_ptr<const std::string> jpeg, std::shared_ptr<const PreviewImage> image);
    void TakePendingFrame();

    // The newest picture waiting: a JPEG frame or a decoded image, never both.
    std::mutex pendingMutex_;
    std::shared_ptr<const std::string> pendingJpeg_;    // guarded by pendingMutex_
    std::shared_ptr<const PreviewImage> pendingImage_;  // guarded by pendingMutex_
    QImage picture_;
    int framesShown_ = 0;
};

}  // namespace gs
