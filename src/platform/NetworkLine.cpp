#include "platform/NetworkLine.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {
const QLatin1String Scheme("tcp://");

struct TLookup
{
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    QList<QHostAddress> Addresses;
    QHostInfo::HostInfoError Error = QHostInfo::NoError;
};

// The system's resolver blocks without a limit while a name server stays silent, so it
// runs beside the caller, who stops waiting at the deadline and leaves it to finish alone.
bool LookUp(const QString& host, int deadlineMs, QList<QHostAddress>& addresses, QString& error)
{
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses = {literal};
        return true;
    }
    auto lookup = std::make_shared<TLookup>();
    std::thread([lookup, host] {
        const QHostInfo info = QHostInfo::fromName(host);
        const std::lock_guard<std::mutex> hold(lookup->Mutex);
        lookup->Addresses = info.addresses();
        lookup->Error = info.error();
        lookup->Finished = true;
        lookup->Done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->Mutex);
    if (!lookup->Done.wait_for(hold, std::chrono::milliseconds(deadlineMs), [&] { return lookup->Finished; })) {
        error = QStringLiteral("the host name %1 was not resolved within %2 s").arg(host).arg(deadlineMs / 1000.0);
        return false;
    }
    addresses = lookup->Addresses;
    if (lookup->Error != QHostInfo::NoError || addresses.isEmpty()) {
        error = QStringLiteral("the host name %1 is not known").arg(host);
        return false;
    }
    return true;
}

QString ConnectFailure(const QTcpSocket& socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("the network cannot reach the host (%1)").arg(socket.errorString());
    default:
        return socket.errorString();
    }
}
} // namespace

QString TNetworkAddress::Text() const
{
    const bool v6 = Host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(Host).arg(Port);
}

bool IsNetworkPortName(const QString& name)
{
    return name.startsWith(Scheme, Qt::CaseInsensitive);
}

bool ParseNetworkPortName(const QString& name, TNetworkAddress& address, QString& error)
{
    const QUrl url(name, QUrl::StrictMode);
    const int port = url.port();
    const bool bare = url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/"))
        && !url.hasQuery() && !url.hasFragment();
    if (!IsNetworkPortName(name) || !url.isValid() || url.host().isEmpty() || port < 1 || port > 65535 || !bare) {
        error = QStringLiteral("%1 is not a network port: use tcp://HOST:PORT with a port number from 1 to 65535")
                    .arg(name);
        return false;
    }
    address.Host = url.host();
    address.Port = static_cast<quint16>(port);
    return true;
}

TNetworkLine::TNetworkLine(QObject* parent)
    : QObject(parent)
    , FSocket(new QTcpSocket(this))
{
    connect(FSocket, &QTcpSocket::readyRead, this, &TNetworkLine::ReadyRead);
    connect(FSocket, &QTcpSocket::disconnected, this, &TNetworkLine::ScheduleLossCheck);
    connect(FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A wait that found nothing to read is no fault of the connection, and a failed
        // attempt while opening is told by Open.
        if (!FOpen || error == QAbstractSocket::SocketTimeoutError)
            return;
        if (FLossReason.isEmpty())
            FLossReason = error == QAbstractSocket::RemoteHostClosedError
                ? QStringLiteral("the device server closed the connection")
                : QStringLiteral("the connection failed: %1").arg(FSocket->errorString());
        ScheduleLossCheck();
    });
}

TNetworkLine::~TNetworkLine()
{
    FOpen = false;
    FSocket->abort();
}

bool TNetworkLine::Open(const TNetworkAddress& address, int deadlineMs, QString& error)
{
    Close();
    QElapsedTimer clock;
    clock.start();
    QList<QHostAddress> addresses;
    if (!LookUp(address.Host, deadlineMs, addresses, error))
        return false;
    // A name such as localhost may stand for an IPv6 and an IPv4 address while the
    // device server listens on one of them only.
    error.clear();
    for (const QHostAddress& host : std::as_const(addresses)) {
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0)
            break;
        FSocket->connectToHost(host, address.Port);
        if (FSocket->waitForConnected(static_cast<int>(left))) {
            // A request is a few bytes that must go out at once, not wait for more to join them.
            FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            ++FSession;
            FLossReason.clear();
            FLossPending = false;
            FOpen = true;
            return true;
        }
        // The last address's refusal says more than another's silence.
        if (FSocket->error() != QAbstractSocket::SocketTimeoutError)
            error = ConnectFailure(*FSocket);
        FSocket->abort();
    }
    if (error.isEmpty())
        error = QStringLiteral("no connection within %1 s").arg(deadlineMs / 1000.0);
    return false;
}

void TNetworkLine::Close()
{
    FOpen = false;
    FSocket->abort();
}

void TNetworkLine::ScheduleLossCheck()
{
    // Looked at after the socket's own handler has returned, and once however many
    // signals the end of the connection brings.
    if (!FOpen || FLossPending)
        return;
    FLossPending = true;
    const quint64 session = FSession;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            FLossPending = false;
            if (!FOpen || session != FSession || FSocket->state() == QAbstractSocket::ConnectedState)
                return;
            const QString reason
                = FLossReason.isEmpty() ? QStringLiteral("the device server closed the connection") : FLossReason;
            Close();
            emit Lost(reason);
        },
        Qt::QueuedConnection);
}

int TNetworkLine::BytesAvailable() const
{
    return FOpen ? static_cast<int>(FSocket->bytesAvailable()) : 0;
}

void TNetworkLine::TakeWaiting()
{
    if (!FOpen)
        return;
#ifdef Q_OS_UNIX
    // Asked first, so that a quiet connection costs one system call and no timeout error.
    pollfd p {};
    p.fd = static_cast<int>(FSocket->socketDescriptor());
    p.events = POLLIN;
    if (p.fd < 0 || ::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return;
#endif
    FSocket->waitForReadyRead(0);
}

QByteArray TNetworkLine::Read(int count)
{
    return FOpen ? FSocket->read(count) : QByteArray();
}

QByteArray TNetworkLine::Peek(int count) const
{
    return FOpen ? FSocket->peek(count) : QByteArray();
}

bool TNetworkLine::Write(const QByteArray& bytes)
{
    if (!FOpen || FSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (FSocket->write(bytes) != bytes.size())
        return false;
    // Handed to the system now rather than on the next turn of the event loop.
    FSocket->flush();
    return true;
}

void TNetworkLine::Purge()
{
    if (FOpen)
        FSocket->readAll();
}
