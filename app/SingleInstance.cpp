#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

namespace gs {
namespace {

constexpr char kActivate[] = "activate\n";

}  // namespace

SingleInstance::SingleInstance(const QString& stationName, QObject* parent)
    : QObject(parent), serverName_(stationName + "-" + QString::number(::getuid())) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

bool SingleInstance::NotifyRunningInstance() const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Acquire() {
    lock_ = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(serverName_ + ".lock"));
    lock_->setStaleLockTime(0);  // a lock left by a crashed station is taken over (its pid is gone)
    if (!lock_->tryLock(0)) {
        // Another station holds the lock; it may still be starting its server.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (NotifyRunningInstance())
                return false;
            QThread::msleep(100);
        }
        return false;
    }
    server_ = new QLocalServer(this);
    QLocalServer::removeServer(serverName_);  // a socket file left by a crash
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(serverName_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("activate"))
                    emit activationRequested();
                peer->deleteLater();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace gs
