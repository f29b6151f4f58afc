#pragma once

#include <QLineEdit>

namespace gs {

// The entry and exit plate fields. A plate is drawn at the designed text size
// and, where it would not fit the field's width at that size, at the largest
// size at which it does, so that a plate of up to eight characters shows
// whole and the field never scrolls its province character out of view.
// Window thread only.
class PlateField : public QLineEdit {
    Q_OBJECT
  public:
    explicit PlateField(QWidget* parent = nullptr);

    // The text size of a plate that fits, in pixels.
    void SetDesignedPixelSize(int pixels);
    // Where the field draws its text while it does not scroll it.
    QRect TextRect() const;
    // Width the text takes in the field's font, caret included; the field
    // scrolls a text only when this is wider than its text rectangle.
    int TextWidthUsed() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FitFont();

    int designedPixels_ = 48;
};

}  // namespace gs
