#pragma once

// The settings dialog's page of the status server (metrics, health check,
// status page for technicians): its port, address and token. It only edits;
// the dialog fills it and takes the values back. Window thread only.

#include "app/core/StationSettings.h"

#include <QWidget>

class QLineEdit;
class QSpinBox;

namespace gs {

class StatusServerPage : public QWidget {
    Q_OBJECT
  public:
    explicit StatusServerPage(QWidget* parent = nullptr);

    void FillFrom(const StationSettings& settings);
    void TakeInto(StationSettings& settings) const;

  private:
    QSpinBox* port_ = nullptr;
    QLineEdit* bind_ = nullptr;
    QLineEdit* token_ = nullptr;
};

}  // namespace gs
