#pragma once

#include "StationFormat.h"
#include "StationSettings.h"

#include <QObject>
#include <QString>

namespace gs {

// Everything the station keeps for the whole run, without any widget: the
// configuration, the status line and the operator text. The main window
// shows this state and forwards the operator's actions to it.
class StationCore : public QObject {
    Q_OBJECT
  public:
    explicit StationCore(QObject* parent = nullptr);

    StationSettings& Settings() { return settings_; }
    const StationFormat& Format() const { return format_; }

    // Creation: reads every setting (missing keys keep their defaults).
    void LoadSettings();
    // Close: writes every setting; a refused write goes to the error log.
    bool SaveSettings();

    const QString& StatusLine() const { return statusLine_; }
    void SetStatusLine(const QString& text);
    const QString& OperatorText() const { return operatorText_; }
    void SetOperatorText(const QString& text);

  signals:
    void statusLineChanged(const QString& text);
    void operatorTextChanged(const QString& text);

  private:
    StationSettings settings_;
    StationFormat format_;
    QString statusLine_;
    QString operatorText_;
};

}  // namespace gs
