#pragma once

#include "camera/PreviewTarget.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>

namespace gs {

// The live picture of one lane camera inside its panel. Frames arrive on a
// camera thread; only the newest one waiting is kept, and it is decoded and
// drawn on the window thread.
class CameraPreview : public QWidget, public PreviewTarget {
    Q_OBJECT
  public:
    explicit CameraPreview(QWidget* parent = nullptr);

    void ShowPreviewFrame(std::shared_ptr<const std::string> jpeg) override;
    void SetOnline(bool online);
    int FramesShown() const { return framesShown_; }
    const QImage& Picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void TakePendingFrame();

    std::mutex pendingMutex_;
    std::shared_ptr<const std::string> pending_;  // guarded by pendingMutex_
    QImage picture_;
    int framesShown_ = 0;
};

}  // namespace gs
