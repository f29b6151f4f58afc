#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace gs {

// One station per user: Linux has no named mutex, so the station listens on a
// local socket in the abstract namespace named after it and the user's id.
// Binding that name is the lock: only one process can hold it, it does not
// depend on the environment (TMPDIR, the working folder) and it goes away with
// the process, so a crashed station leaves nothing stale. A second start finds
// the name taken, asks the running station to come to the front and ends.
//
// Window thread only; activationRequested is emitted from the event loop.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& stationName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the station; false when another one runs
    // (it has been asked to come to the front, or could not be reached).
    bool Acquire();

  signals:
    void activationRequested();

  private:
    bool NotifyRunningInstance() const;

    QString serverName_;
    QLocalServer* server_ = nullptr;
};

}  // namespace gs
