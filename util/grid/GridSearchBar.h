#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace gs {

// The search footer of a grid (Ctrl+F): searches the active column while the
// operator types, with find next, find previous and highlight-all buttons.
class GridSearchBar : public QWidget {
    Q_OBJECT
  public:
    explicit GridSearchBar(QWidget* parent = nullptr);

    QString Text() const;
    bool HighlightOn() const;
    void Activate();  // shows the bar and puts the focus into its text field

  signals:
    void findRequested(const QString& text, bool forward, bool fromCurrent);
    void highlightChanged();
    void closed();

  private:
    QLineEdit* text_;
    QToolButton* highlight_;
};

}  // namespace gs
