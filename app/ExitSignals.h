#pragma once

#include <QObject>

namespace gs {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a
// logout or a service manager stops the station the way closing its window
// does (settings saved, cameras released).
class ExitSignals : public QObject {
    Q_OBJECT
  public:
    explicit ExitSignals(QObject* parent = nullptr);

  signals:
    void exitRequested();
};

}  // namespace gs
