/*
 * Keeps one running process per instance name. CheckOneInstance builds a TOneProgramInstance and
 * tries its lock file: a winner is kept in a static slot for the rest of the run, and a loser
 * sends the name over the local socket and returns false. Once the main window exists,
 * HookMainWindow has the kept instance listen on that socket, and each received line equal to the
 * name raises the window. UnhookMainWindow only stops the listening; the lock stays held.
 */
#include "platform/widgets/SingleInstance.h"

#include "platform/AppIdentity.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace {
std::unique_ptr<TOneProgramInstance>& ThisInstance()
{
    static std::unique_ptr<TOneProgramInstance> instance;
    return instance;
}

QString RuntimeFolder()
{
    // The runtime location can be empty on some platforms; the temporary folder then gives every
    // start of the same user the same paths.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
} // namespace

TOneProgramInstance::TOneProgramInstance(const QString& instanceName)
    : FName(instanceName)
    , FFolder(RuntimeFolder())
{
}

TOneProgramInstance::~TOneProgramInstance()
{
    StopListening();
}

QString TOneProgramInstance::LockPath() const
{
    return FFolder + QLatin1Char('/') + FName + QStringLiteral(".lock");
}

QString TOneProgramInstance::SocketPath() const
{
    return FFolder + QLatin1Char('/') + FName;
}

bool TOneProgramInstance::TryAcquire()
{
    // A second call from the holder succeeds without touching the file again.
    if (FLock && FLock->isLocked())
        return true;
    FLock = std::make_unique<QLockFile>(LockPath());
    // Never stale by age: a lock is stale only when its process is gone.
    FLock->setStaleLockTime(0);
    // tryLock(0) returns at once and is false while another live process holds the lock.
    return FLock->tryLock(0);
}

bool TOneProgramInstance::NotifyRunning(int timeoutMs) const
{
    // The running instance may still be starting: try until it listens or time is up.
    const int stepMs = 100;
    // With timeoutMs 5000 this makes up to 51 attempts. Each waits up to 100 ms to connect and
    // sleeps 100 ms after a failure.
    for (int waited = 0; waited <= timeoutMs; waited += stepMs) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(stepMs)) {
            // The newline matters because the listener reads whole lines and compares each one
            // with its own name.
            socket.write(FName.toUtf8() + '\n');
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            // The result only says whether the line was written, not whether the window came
            // forward.
            return sent;
        }
        QThread::msleep(stepMs);
    }
    return false;
}

bool TOneProgramInstance::Listen(std::function<void()> onRaise)
{
    // Calling Listen again replaces the earlier server.
    StopListening();
    // Only the holder of the lock gets here, so a socket left by a crashed run is ours to remove.
    QLocalServer::removeServer(SocketPath());
    FServer = std::make_unique<QLocalServer>();
    // UserAccessOption restricts the socket to the same user.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(SocketPath())) {
        FServer.reset();
        return false;
    }
    const QByteArray expected = FName.toUtf8();
    QLocalServer* server = FServer.get();
    // The server is the connection's context, so the handler goes away together with FServer.
    QObject::connect(server, &QLocalServer::newConnection, server, [server, expected, onRaise] {
        // All pending connections are taken on each signal, since several can arrive before it is
        // handled.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, expected, onRaise] {
                while (socket->canReadLine()) {
                    // Lines other than the name are ignored, and nothing runs when onRaise is
                    // empty.
                    if (socket->readLine().trimmed() == expected && onRaise)
                        onRaise();
                }
            });
        }
    });
    return true;
}

void TOneProgramInstance::StopListening()
{
    if (FServer) {
        FServer->close();
        FServer.reset();
    }
}

bool CheckOneInstance()
{
    auto instance = std::make_unique<TOneProgramInstance>(QString::fromLatin1(AppIdentificators::InstanceName));
    if (instance->TryAcquire()) {
        ThisInstance() = std::move(instance);
        return true;
    }
    // The result is not checked: whether or not the holder was reached, this process reports
    // false.
    instance->NotifyRunning(5000);
    return false;
}

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    // Only the minimised bit is cleared, so a maximised window stays maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void HookMainWindow(QWidget* mainWindow)
{
    if (!ThisInstance())
        return;
    // The QPointer turns null once the window is destroyed, and BringToFront then returns at once.
    QPointer<QWidget> target(mainWindow);
    ThisInstance()->Listen([target] { BringToFront(target.data()); });
}

void UnhookMainWindow(QWidget* /*mainWindow*/)
{
    if (ThisInstance())
        ThisInstance()->StopListening();
}
