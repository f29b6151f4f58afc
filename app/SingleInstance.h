#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace gs {

// One station per user session. Linux has no named mutex, so the station
// takes a lock file named after it in the temporary folder and listens on a
// local socket of the same name; a second start finds the socket, asks the
// running station to come to the front and ends.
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
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace gs
