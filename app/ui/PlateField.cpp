#include "PlateField.h"

#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace gs {
namespace {

// The line edit keeps this many pixels free at each side of its text.
constexpr int kLineMargin = 2;
// Smallest text size a plate is drawn at.
constexpr int kMinPixels = 12;

// Width a text takes in a line edit that does not scroll it: the text and the caret.
int WidthUsed(const QString& text, const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

}  // namespace

PlateField::PlateField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &PlateField::FitFont);
}

void PlateField::SetDesignedPixelSize(int pixels) {
    designedPixels_ = pixels;
    FitFont();
}

QRect PlateField::TextRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins()).adjusted(kLineMargin, 0, -kLineMargin, 0);
}

int PlateField::TextWidthUsed() const {
    return WidthUsed(text(), font());
}

void PlateField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    FitFont();
}

void PlateField::FitFont() {
    QFont fitted = font();
    int pixels = designedPixels_;
    fitted.setPixelSize(pixels);
    const int room = TextRect().width();
    while (pixels > kMinPixels && WidthUsed(text(), fitted) > room) {
        fitted.setPixelSize(--pixels);
    }
    if (fitted != font())
        setFont(fitted);
}

}  // namespace gs
