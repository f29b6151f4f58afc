#pragma once

// One picture of a ledger row beside the grid: the picture file drawn as
// large as the view allows at its own proportions, or a plain text in its
// place when there is no picture or its file cannot be read.
//
// Threads: the window thread only. Ownership: a widget child of its parent;
// it keeps the picture read. Failure: a file that is missing or no picture
// shows 图片不存在 with its path; nothing is thrown.

#include <QLabel>
#include <QPixmap>

namespace gs {

class PictureView : public QLabel {
    Q_OBJECT
  public:
    explicit PictureView(QWidget* parent = nullptr);

    // Reads and shows the file; false (and the text in its place) when it cannot be read.
    bool ShowFile(const QString& path, const QString& shownPath);
    void ShowText(const QString& text);
    // The picture read; null while a text is shown.
    const QPixmap& Picture() const { return picture_; }

    // The view takes the room the layout gives it; the picture never widens the window.
    QSize sizeHint() const override { return {320, 240}; }
    QSize minimumSizeHint() const override { return {160, 120}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ShowScaled();

    QPixmap picture_;
};

}  // namespace gs
