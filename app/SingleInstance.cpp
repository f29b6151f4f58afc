/*
 * Uses a listening local socket as the single-instance lock. Acquire either binds the name and
 * then emits activationRequested for each peer that sends the activate line, or finds the name
 * taken and sends that line to its holder. The name joins the station name and the user id, e.g.
 * station "gs" run by uid 1000 listens as "gs-1000".
 */
#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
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

// Waits up to a second each to connect and to write; true means only that the connection was made,
// not that the holder read the line.
bool SingleInstance::NotifyRunningInstance() const {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Acquire() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server_->listen(serverName_)) {
        // listen fails when another process holds the name; server_ is reset to null so the
        // destructor does not touch the deleted server.
        delete server_;
        server_ = nullptr;
        // Another station holds the name; its event loop may not run yet, so
        // the request waits in the socket's backlog.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Twenty tries 100 ms apart give the holder about two seconds to accept; both outcomes
            // return false.
            if (NotifyRunningInstance())
                return false;
            QThread::msleep(100);
        }
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection at once, since one newConnection signal can stand for
        // several peers.
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the first chunk read is checked, and the peer is deleted after it whatever
                // it held.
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
