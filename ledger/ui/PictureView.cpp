/*
 * Shows one picture kept at full size in picture_ and rescaled from it on each resize, or a text
 * in its place.
 */
#include "PictureView.h"

#include <QResizeEvent>

namespace gs {

PictureView::PictureView(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // The Ignored policy lets the layout size the label whatever pixmap it holds.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

bool PictureView::ShowFile(const QString& path, const QString& shownPath) {
    if (!picture_.load(path)) {
        ShowText(QStringLiteral("图片不存在\n") + shownPath);
        return false;
    }
    setToolTip(shownPath);
    ShowScaled();
    return true;
}

void PictureView::ShowText(const QString& text) {
    // Clearing the picture stops resizeEvent from putting a scaled pixmap back over the text.
    picture_ = QPixmap();
    setToolTip(QString());
    setText(text);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (!picture_.isNull())
        ShowScaled();
}

void PictureView::ShowScaled() {
    // The target is at least 1x1, so scaling never gets an empty size.
    const QSize room = size().expandedTo({1, 1});
    setPixmap(picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace gs
