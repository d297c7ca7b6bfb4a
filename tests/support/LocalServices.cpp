/*
 * Starts local servers for tests. A free port comes from letting the system pick one for a
 * listener that closes again at once. Program lookup falls back to the sbin folders. The mosquitto
 * broker gets a written config file and counts as ready only once a TCP connection succeeds.
 */
#include "LocalServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

quint16 FreeTcpPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes when it goes out of scope, which frees the
    // port again.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString FindProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty()
        ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")})
        : found;
}

bool TMosquittoBroker::Start(const QString& folder, quint16 port, const QString& extra)
{
    const QString config = folder + QStringLiteral("/mosquitto.conf");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // When extra is given, anonymous access is enabled only if extra itself says so.
    const QString access = extra.isEmpty() ? QStringLiteral("allow_anonymous true\n") : extra;
    f.write(QStringLiteral("listener %1 127.0.0.1\npersistence false\n%2").arg(port).arg(access).toUtf8());
    f.close();
    Port = port;
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setStandardOutputFile(QProcess::nullDevice());
    FProcess.start(FindProgram(QStringLiteral("mosquitto")), {QStringLiteral("-c"), config});
    if (!FProcess.waitForStarted(10000))
        return false;
    // Listening once a client gets through.
    QElapsedTimer clock;
    clock.start();
    // A started process may not be listening yet. Each attempt waits up to 200 ms, then sleeps 100
    // ms.
    while (clock.elapsed() < StartDeadlineMs) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, Port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void TMosquittoBroker::Stop()
{
    // Does nothing once the process has ended, so the destructor can follow an explicit Stop.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    FProcess.waitForFinished(10000);
}
