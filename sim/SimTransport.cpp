/*
 * Connects the simulated slave to a master over one of three byte channels: an in-process virtual
 * link, a Unix pseudo-terminal or a single TCP connection. Each transport passes every batch of
 * received bytes to the OnReceived callback and sends replies with Write. Received bytes are
 * dropped while no callback is set. BaudRate and BitsPerChar report the line settings; a character
 * counts a start bit, eight data bits, an optional parity bit and one or two stop bits.
 */
#include "sim/SimTransport.h"

#include "platform/NetworkLine.h"
#include "platform/VirtualLink.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

TVirtualTransport::TVirtualTransport(std::shared_ptr<TVirtualLink> link, const QString& registeredName, QObject* parent)
    : TSimTransport(parent)
    , FLink(std::move(link))
    , FRegisteredName(registeredName)
{
    // The transport reads from and writes to the link's slave endpoint only.
    TVirtualEndpoint* slave = &FLink->Slave();
    connect(slave, &TVirtualEndpoint::ReadyRead, this, [this, slave] {
        const QByteArray bytes = slave->ReadAll();
        if (!bytes.isEmpty() && OnReceived)
            OnReceived(bytes);
    });
}

TVirtualTransport::~TVirtualTransport()
{
    // The name is removed only while the registry still maps it to this link, so a link registered
    // later under the same name stays.
    if (!FRegisteredName.isEmpty() && TVirtualLink::Find(FRegisteredName) == FLink)
        TVirtualLink::Unregister(FRegisteredName);
}

void TVirtualTransport::Write(const QByteArray& bytes)
{
    FLink->Slave().Write(bytes);
}

int TVirtualTransport::BaudRate() const
{
    return FLink->Settings().BaudRate;
}

int TVirtualTransport::BitsPerChar() const
{
    const TVirtualLineSettings& s = FLink->Settings();
    // For example, even parity with one stop bit gives 1 + 8 + 1 + 1 = 11.
    return 1 + 8 + (s.Parity != 0 ? 1 : 0) + (s.StopBits == 2 ? 2 : 1);
}

TPtyTransport::TPtyTransport(QObject* parent)
    : TSimTransport(parent)
{
}

TPtyTransport::~TPtyTransport()
{
    Cleanup();
}

#ifdef Q_OS_UNIX

namespace {
struct TSpeed
{
    speed_t Code;
    int Rate;
};
// Maps termios speed codes to rates for BaudRate. The two fastest entries exist only where the
// system defines them.
constexpr TSpeed Speeds[] = {{B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
    {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}
#ifdef B460800
    ,
    {B460800, 460800}
#endif
#ifdef B921600
    ,
    {B921600, 921600}
#endif
};
} // namespace

bool TPtyTransport::Open(const QString& linkPath, QString& error)
{
    // Reopening first releases the previous pseudo-terminal, its link and its notifier.
    Cleanup();
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    // If any of the three steps fails, Cleanup closes whatever was opened.
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        Cleanup();
        return false;
    }
    char name[128] = {};
    // ptsname_r writes the slave device's path into name; that is the path clients open and the
    // symbolic link points to.
    if (::ptsname_r(FMaster, name, sizeof name) != 0) {
        error = QStringLiteral("cannot name the pseudo-terminal");
        Cleanup();
        return false;
    }
    // The master is then made non-blocking, so ReadAvailable and Write stop when nothing more can
    // be moved instead of waiting.
    FPath = QString::fromLocal8Bit(name);
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);

    // Holding the slave side open ourselves keeps the master readable between two
    // clients; without it every client that closes the port would hang the line up.
    FHeldSlave = ::open(name, O_RDWR | O_NOCTTY);
    // Failing to open the held slave is not fatal; only the raw 9600 Bd setup is skipped.
    if (FHeldSlave >= 0) {
        termios tio {};
        if (::tcgetattr(FHeldSlave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetispeed(&tio, B9600);
            ::cfsetospeed(&tio, B9600);
            ::tcsetattr(FHeldSlave, TCSANOW, &tio);
        }
    }

    if (!linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(linkPath);
        const QFileInfo info(linkPath);
        // An existing symbolic link is replaced, but a file or directory of that name is never
        // removed.
        if (info.isSymLink()) {
            ::unlink(link.constData());
        } else if (info.exists()) {
            error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
            Cleanup();
            return false;
        }
        if (::symlink(name, link.constData()) != 0) {
            error = QStringLiteral("cannot create the link %1: %2")
                        .arg(linkPath, QString::fromLocal8Bit(strerror(errno)));
            Cleanup();
            return false;
        }
        FLinkPath = linkPath;
    }

    // The notifier is created last, so no read notification arrives before Open has finished.
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
    return true;
}

void TPtyTransport::ReadAvailable()
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        // Reads until the master reports no data or an error other than EINTR, then delivers
        // everything as one batch.
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!bytes.isEmpty() && OnReceived)
        OnReceived(bytes);
}

void TPtyTransport::Write(const QByteArray& bytes)
{
    if (FMaster < 0)
        return;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may accept only part of the data; p and left advance until everything is written
        // or writing stops.
        const ssize_t n = ::write(FMaster, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nobody reads the other side and its buffer is full: the bytes are lost, as on a wire.
        FOverflow += static_cast<int>(left);
        break;
    }
}

int TPtyTransport::BaudRate() const
{
    termios tio {};
    // The speed comes from the master's termios. A failed call, a closed master or a code missing
    // from Speeds gives 9600.
    if (FMaster < 0 || ::tcgetattr(FMaster, &tio) != 0)
        return 9600;
    const speed_t code = ::cfgetospeed(&tio);
    for (const TSpeed& s : Speeds)
        if (s.Code == code)
            return s.Rate;
    return 9600;
}

int TPtyTransport::BitsPerChar() const
{
    termios tio {};
    // The default of 10 is one start bit, eight data bits, no parity and one stop bit.
    if (FMaster < 0 || ::tcgetattr(FMaster, &tio) != 0)
        return 10;
    return 1 + 8 + ((tio.c_cflag & PARENB) ? 1 : 0) + ((tio.c_cflag & CSTOPB) ? 2 : 1);
}

void TPtyTransport::Cleanup()
{
    // The notifier is deleted before the descriptor it watches is closed.
    delete FNotifier;
    FNotifier = nullptr;
    if (!FLinkPath.isEmpty()) {
        // Only our own link goes; someone may have pointed the name elsewhere meanwhile.
        const QByteArray link = QFile::encodeName(FLinkPath);
        char target[256] = {};
        // readlink does not add a terminator. The size limit leaves room for one, and n gives the
        // length.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, static_cast<int>(n)) == FPath)
            ::unlink(link.constData());
        FLinkPath.clear();
    }
    if (FHeldSlave >= 0)
        ::close(FHeldSlave);
    if (FMaster >= 0)
        ::close(FMaster);
    // Both descriptors are reset, so a second Cleanup closes nothing twice, for example when the
    // destructor runs after a failed Open.
    FHeldSlave = FMaster = -1;
    FPath.clear();
}

#else

// Without Unix pseudo-terminals, Open always fails. The other members do nothing or return the
// 9600 Bd and 10-bit defaults.
bool TPtyTransport::Open(const QString&, QString& error)
{
    error = QStringLiteral("pseudo-terminals are not available on this system");
    return false;
}

void TPtyTransport::ReadAvailable()
{
}
void TPtyTransport::Write(const QByteArray&)
{
}
int TPtyTransport::BaudRate() const
{
    return 9600;
}
int TPtyTransport::BitsPerChar() const
{
    return 10;
}
void TPtyTransport::Cleanup()
{
}

#endif

TTcpTransport::TTcpTransport(QObject* parent)
    : TSimTransport(parent)
    , FServer(new QTcpServer(this))
{
    connect(FServer, &QTcpServer::newConnection, this, &TTcpTransport::TakeConnection);
}

TTcpTransport::~TTcpTransport()
{
    if (FClient) {
        // Disconnecting first keeps the disconnected signal raised by abort from reaching the
        // lambda while this object is being destroyed.
        disconnect(FClient, nullptr, this, nullptr);
        FClient->abort();
    }
}

bool TTcpTransport::Listen(const QString& name, QString& error)
{
    const QUrl url(name, QUrl::StrictMode);
    const int port = url.port();
    QHostAddress host;
    if (url.scheme() != QLatin1String("tcp") || port < 0 || port > 65535 || !host.setAddress(url.host())
        || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
        error = QStringLiteral("--listen takes tcp://ADDRESS:PORT with a numeric address and a port from 0 to 65535");
        return false;
    }
    if (!FServer->listen(host, static_cast<quint16>(port))) {
        error = QStringLiteral("cannot listen at %1: %2").arg(name, FServer->errorString());
        return false;
    }
    return true;
}

QString TTcpTransport::Name() const
{
    // Reports the address and port actually bound, so the chosen port appears after listening on
    // port 0.
    return QStringLiteral("tcp://")
        + TNetworkAddress {FServer->serverAddress().toString(), FServer->serverPort()}.Text();
}

void TTcpTransport::TakeConnection()
{
    // Only the newest master is served: each new connection replaces and aborts the previous one.
    while (QTcpSocket* next = FServer->nextPendingConnection()) {
        QTcpSocket* old = FClient;
        FClient = next;
        if (old) {
            old->abort();
            old->deleteLater();
        }
        // Low delay turns off Nagle's algorithm, so short replies leave at once.
        FClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Both lambdas compare next with FClient, so signals from a socket that has been replaced
        // are ignored.
        connect(FClient, &QTcpSocket::readyRead, this, [this, next] {
            const QByteArray bytes = next->readAll();
            if (next == FClient && !bytes.isEmpty() && OnReceived)
                OnReceived(bytes);
        });
        connect(FClient, &QTcpSocket::disconnected, this, [this, next] {
            if (next != FClient)
                return;
            // FClient is cleared before the socket is deleted, so Write finds no client
            // afterwards.
            FClient = nullptr;
            next->deleteLater();
        });
    }
}

void TTcpTransport::Write(const QByteArray& bytes)
{
    // With no master connected the bytes go nowhere, as on a line nobody listens to.
    if (FClient && FClient->state() == QAbstractSocket::ConnectedState) {
        FClient->write(bytes);
        FClient->flush();
    }
}
