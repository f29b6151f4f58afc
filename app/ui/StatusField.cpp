/*
 * A status-bar field made of a caption label and a selectable text label, laid out side by side. A
 * left-button release on the frame emits clicked.
 */
#include "StatusField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace gs {

StatusField::StatusField(const QString& objectName, const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(caption, this)), text_(new QLabel(this)) {
    setObjectName(objectName);
    // The text label is named after the field plus "Text", so it can be found by name.
    text_->setObjectName(objectName + "Text");
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->setSpacing(2);
    layout->addWidget(caption_);
    layout->addWidget(text_);
    // Room the bar gives the field goes after the text, which stays beside its caption.
    layout->addStretch(1);
}

void StatusField::SetText(const QString& text) {
    text_->setText(text);
}

QString StatusField::Text() const {
    return text_->text();
}

void StatusField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
    // The base handler still runs after clicked is emitted.
    QFrame::mouseReleaseEvent(event);
}

}  // namespace gs
