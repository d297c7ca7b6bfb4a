#include "platform/AfComPort.h"

#include "platform/NetworkLine.h"
#include "platform/PortAccess.h"
#include "platform/SerialPortList.h"
#include "platform/TrafficTap.h"
#include "platform/VirtualLink.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSerialPort>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

TAfComPort::TAfComPort(QObject* parent, const QString& componentName)
    : QObject(parent)
    , FComponentName(componentName)
{
}

TAfComPort::~TAfComPort()
{
    if (FVirtual)
        FVirtual->SetMasterOpen(false);
}

void TAfComPort::SetPortName(const QString& name)
{
    if (name == FPortName)
        return;
    const bool wasOpen = Active();
    if (wasOpen)
        Close();
    FPortName = name;
    if (wasOpen)
        Open();
}

void TAfComPort::SetComNumber(int number)
{
    SetPortName(QStringLiteral("COM%1").arg(number));
}

int TAfComPort::ComNumber() const
{
    return ComNumberOf(FPortName);
}

int TAfComPort::ComNumberOf(const QString& portName)
{
    // Read by hand: a regular expression would load and compile the pattern engine at start-up
    // for one name.
    if (portName.size() < 4 || !portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(portName).mid(3);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return digits.toInt();
}

void TAfComPort::Open()
{
    if (Active())
        return;
    if (FPortName.isEmpty())
        throw EAfComPortError(QStringLiteral("No communication port selected."));
    FWriteFailed = false;

    if (auto link = TVirtualLink::Find(FPortName)) {
        FVirtual = link;
        FVirtual->Master().Clear();
        connect(&FVirtual->Master(), &TVirtualEndpoint::ReadyRead, this, &TAfComPort::NotifyData, Qt::UniqueConnection);
        FVirtual->SetMasterOpen(true);
        ApplySettings();
        return;
    }
    if (IsNetworkPortName(FPortName)) {
        OpenNetwork();
        return;
    }

    if (!FSerial) {
        FSerial = new QSerialPort(this);
        connect(FSerial, &QSerialPort::readyRead, this, &TAfComPort::NotifyData);
        // Neither error proves a loss: a read that found nothing waiting (another process
        // on the same line took the bytes) is reported as one of them too, with whatever
        // errno an earlier call left behind. HandleReadError looks at the line itself.
        connect(FSerial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
                HandleReadError();
        });
    }
    FSerial->setPortName(FPortName);
    ++FSession;
    // QSerialPort locks the name it was given; two names of one device must exclude
    // each other too.
    if (!FDeviceLock.Acquire(PortDevicePath(FPortName)))
        throw EAfComPortError(PortPermissionMessage(GatherPortAccessFacts(PortDevicePath(FPortName)),
            QStringLiteral("the device is in use under another name")));
    if (!FSerial->open(QIODevice::ReadWrite)) {
        FDeviceLock.Release();
        const QString reason = FSerial->errorString();
        const bool refused = FSerial->error() == QSerialPort::PermissionError;
        FSerial->clearError();
        if (refused)
            throw EAfComPortError(PortPermissionMessage(GatherPortAccessFacts(PortDevicePath(FPortName)), reason));
        throw EAfComPortError(QStringLiteral("Cannot open port %1: %2").arg(FPortName, reason));
    }
    FSerial->setDataBits(QSerialPort::Data8);
    FSerial->setFlowControl(QSerialPort::NoFlowControl);
    try {
        ApplySettings();
    } catch (...) {
        FSerial->close();
        FDeviceLock.Release();
        throw;
    }
    FSerial->clear(QSerialPort::AllDirections);
}

void TAfComPort::OpenNetwork()
{
    TNetworkAddress address;
    QString error;
    if (!ParseNetworkPortName(FPortName, address, error))
        throw EAfComPortError(error);
    if (!FNetwork) {
        FNetwork = new TNetworkLine(this);
        connect(FNetwork, &TNetworkLine::ReadyRead, this, &TAfComPort::NotifyData);
        connect(FNetwork, &TNetworkLine::Lost, this, &TAfComPort::PortLost);
    }
    // No device lock: the device server decides how many clients its line takes.
    if (!FNetwork->Open(address, TNetworkLine::ConnectDeadlineMs, error))
        throw EAfComPortError(QStringLiteral("Cannot open port %1: %2").arg(FPortName, error));
}

void TAfComPort::Close()
{
    if (FNetwork)
        FNetwork->Close();
    if (FVirtual) {
        disconnect(&FVirtual->Master(), nullptr, this, nullptr);
        FVirtual->SetMasterOpen(false);
        FVirtual->Master().Clear();
        FVirtual.reset();
    }
    if (FSerial && FSerial->isOpen())
        FSerial->close();
    FDeviceLock.Release();
}

bool TAfComPort::Active() const
{
    if (FNetwork && FNetwork->IsOpen())
        return true;
    if (FVirtual)
        return FVirtual->MasterOpen();
    return FSerial && FSerial->isOpen();
}

void TAfComPort::SetBaudRate(qint32 rate)
{
    FBaudRate = rate;
    if (Active())
        ApplySettings();
}

void TAfComPort::SetParity(TAfParity parity)
{
    FParity = parity;
    if (Active())
        ApplySettings();
}

void TAfComPort::SetStopBits(TAfStopBits bits)
{
    FStopBits = bits;
    if (Active())
        ApplySettings();
}

void TAfComPort::ApplySettings()
{
    if (FVirtual) {
        auto& s = FVirtual->Settings();
        s.BaudRate = FBaudRate;
        s.Parity = static_cast<int>(FParity);
        s.StopBits = static_cast<int>(FStopBits);
        return;
    }
    if (!FSerial || !FSerial->isOpen())
        return;
    const QSerialPort::Parity parity = FParity == TAfParity::Odd ? QSerialPort::OddParity
        : FParity == TAfParity::Even                             ? QSerialPort::EvenParity
                                                                 : QSerialPort::NoParity;
    const QSerialPort::StopBits stop = FStopBits == TAfStopBits::Two ? QSerialPort::TwoStop : QSerialPort::OneStop;
    const bool ok
        = FBaudRate > 0 && FSerial->setBaudRate(FBaudRate) && FSerial->setParity(parity) && FSerial->setStopBits(stop);
    if (!ok) {
        FSerial->clearError();
        throw EAfComPortError(QString::fromLatin1(SettingsErrorText));
    }
}

int TAfComPort::InCount() const
{
    if (FNetwork && FNetwork->IsOpen())
        return FNetwork->BytesAvailable();
    if (FVirtual)
        return FVirtual->MasterOpen() ? FVirtual->Master().BytesAvailable() : 0;
    if (FSerial && FSerial->isOpen())
        return static_cast<int>(FSerial->bytesAvailable());
    return 0;
}

void TAfComPort::TakeWaitingInput()
{
    if (FNetwork && FNetwork->IsOpen()) {
        FNetwork->TakeWaiting();
        return;
    }
    // The virtual link hands its bytes over as they are written; only a real line lags.
    if (FVirtual || !FSerial || !FSerial->isOpen())
        return;
#ifdef Q_OS_UNIX
    // Asked first, so that a quiet line costs one system call and leaves no error behind.
    pollfd p {};
    p.fd = static_cast<int>(FSerial->handle());
    p.events = POLLIN;
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
        return;
#endif
    // With no time to wait, QSerialPort reads what is there and emits readyRead now;
    // finding nothing only means a timeout.
    if (!FSerial->waitForReadyRead(0) && FSerial->error() == QSerialPort::TimeoutError)
        FSerial->clearError();
}

void TAfComPort::ReadData(void* buffer, int count)
{
    if (count <= 0)
        return;
    QByteArray bytes;
    if (FNetwork && FNetwork->IsOpen())
        bytes = FNetwork->Read(count);
    else if (FVirtual)
        bytes = FVirtual->Master().Read(count);
    else if (FSerial && FSerial->isOpen())
        bytes = FSerial->read(count);
    if (bytes.size() < count)
        throw EAfComPortError(QStringLiteral("Read data error - %1 ").arg(FComponentName));
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(count));
    TrafficTap::Report(TTrafficKind::Received, FPortName, buffer, count);
}

int TAfComPort::PeekData(void* buffer, int count) const
{
    if (count <= 0)
        return 0;
    QByteArray bytes;
    if (FNetwork && FNetwork->IsOpen())
        bytes = FNetwork->Peek(count);
    else if (FVirtual)
        bytes = FVirtual->Master().Peek(count);
    else if (FSerial && FSerial->isOpen())
        bytes = FSerial->peek(count);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return static_cast<int>(bytes.size());
}

void TAfComPort::WriteData(const void* buffer, int count)
{
    if (count <= 0 || !Active())
        return;
    TrafficTap::Report(TTrafficKind::Sent, FPortName, buffer, count);
    if (FNetwork && FNetwork->IsOpen()) {
        const QByteArray bytes(static_cast<const char*>(buffer), count);
        // A connection that has just ended is reported as lost a moment later.
        if (!FNetwork->Write(bytes))
            FWriteFailed = true;
        return;
    }
    if (FVirtual) {
        if (FVirtual->Cut())
            FWriteFailed = true;
        else
            FVirtual->Master().Write(QByteArray(static_cast<const char*>(buffer), count));
        return;
    }
#ifdef Q_OS_UNIX
    // A request is a few bytes that the line takes whole: written straight to the device,
    // it goes out without QSerialPort's write buffer, its write notifier and the wakes of
    // the event loop that come with them on every request. Whatever the device does not
    // take at once, or refuses, goes the usual way, which reports a lost device as before.
    if (FSerial->bytesToWrite() == 0) {
        const ssize_t n = ::write(static_cast<int>(FSerial->handle()), buffer, static_cast<size_t>(count));
        if (n == count)
            return;
        if (n > 0) {
            WriteThroughSerial(static_cast<const char*>(buffer) + n, count - static_cast<int>(n));
            return;
        }
    }
#endif
    WriteThroughSerial(static_cast<const char*>(buffer), count);
}

void TAfComPort::WriteThroughSerial(const char* data, int count)
{
    const QByteArray bytes(data, count);
    if (FSerial->write(bytes) != count) {
        FSerial->clearError();
        throw EAfComPortError(QStringLiteral("Write data error - %1 ").arg(FComponentName));
    }
    // QSerialPort only buffers a write and hands it to the line on a later turn of the
    // event loop; a frame goes out now, which saves that turn on every request.
    if (!FSerial->flush()
        && (FSerial->error() == QSerialPort::ResourceError || FSerial->error() == QSerialPort::WriteError))
        FWriteFailed = true;
}

void TAfComPort::PurgeRx()
{
    if (FNetwork && FNetwork->IsOpen()) {
        FNetwork->Purge();
        return;
    }
    if (FVirtual) {
        FVirtual->Master().Clear();
        return;
    }
    if (FSerial && FSerial->isOpen()) {
#ifdef Q_OS_UNIX
        // Before every request the input is normally empty already. Clearing it anyway
        // would give back QSerialPort's read buffer each time, only to take it again for
        // the reply.
        int pending = 0;
        if (FSerial->bytesAvailable() == 0 && ::ioctl(static_cast<int>(FSerial->handle()), FIONREAD, &pending) == 0
            && pending == 0)
            return;
#endif
        FSerial->clear(QSerialPort::Input);
        FSerial->readAll();
    }
}

void TAfComPort::NotifyData()
{
    const int count = InCount();
    if (count > 0)
        emit DataRecv(this, count);
}

QString TAfComPort::ConfirmedLoss() const
{
    if (!FSerial || !FSerial->isOpen())
        return QString();
#ifdef Q_OS_UNIX
    const QString path = FPortName.startsWith(QLatin1Char('/')) ? FPortName : QStringLiteral("/dev/") + FPortName;
    if (!QFileInfo::exists(path))
        return QStringLiteral("the device was removed");
    pollfd p {};
    p.fd = static_cast<int>(FSerial->handle());
    p.events = POLLIN;
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return QStringLiteral("the line was hung up");
    return QString();
#else
    return FSerial->error() == QSerialPort::ResourceError ? FSerial->errorString() : QString();
#endif
}

void TAfComPort::HandleReadError()
{
    // Looked at after the signal has returned: QSerialPort must not be closed or read from
    // inside its own read handler. The errors keep coming until then, and only the first
    // one schedules the look.
    if (FLossPending)
        return;
    FLossPending = true;
    const quint64 session = FSession;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            FLossPending = false;
            // Closed, or closed and opened again, in the meantime: nothing left to lose.
            if (session != FSession || !FSerial || !FSerial->isOpen())
                return;
            const QString loss = ConfirmedLoss();
            FSerial->clearError();
            if (loss.isEmpty()) {
                // The line is still there. A ResourceError has stopped QSerialPort's reading;
                // a read attempt on its empty buffer starts it again and takes nothing.
                if (FSerial->bytesAvailable() == 0) {
                    char none;
                    FSerial->read(&none, 1);
                }
                return;
            }
            FSerial->close();
            FDeviceLock.Release();
            FSerial->clearError();
            emit PortLost(loss);
        },
        Qt::QueuedConnection);
}

QStringList TAfComPort::AvailablePorts()
{
    QStringList names = SystemSerialPorts();
    names << TVirtualLink::Names();
    return names;
}
