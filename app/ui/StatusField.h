#pragma once

#include <QFrame>

class QLabel;

namespace gs {

// One field of the status bar: a caption with its text right after it, sized
// to the text. Window thread only.
class StatusField : public QFrame {
    Q_OBJECT
  public:
    StatusField(const QString& objectName, const QString& caption, QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const;
    QLabel* TextLabel() const { return text_; }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QLabel* caption_;
    QLabel* text_;
};

}  // namespace gs
