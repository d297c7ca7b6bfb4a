#pragma once
// The serial port component the communicators are written against: one port,
// 8 data bits, no flow control, and a data-received notification on the UI thread.
// Behind it is a QSerialPort, the master end of a TVirtualLink, or a TCP connection to a
// device server (a port named tcp://HOST:PORT) that carries the line's bytes unchanged.

#include "platform/PortAccess.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class QSerialPort;
class TNetworkLine;
class TVirtualLink;

// Every failure of the port component is raised as this exception; the
// application-wide handler shows it (or closes the port after a short read).
class EAfComPortError : public std::runtime_error
{
public:
    explicit EAfComPortError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString Message() const { return QString::fromStdString(what()); }
};

enum class TAfParity { None = 0, Odd = 1, Even = 2 };
enum class TAfStopBits { One = 1, Two = 2 };

class TAfComPort : public QObject
{
    Q_OBJECT
public:
    static inline const char* const SettingsErrorText = "Error setting parameters from DCB";

    explicit TAfComPort(QObject* parent = nullptr, const QString& componentName = QStringLiteral("AfComPort1"));
    ~TAfComPort() override;

    QString ComponentName() const { return FComponentName; }

    // The port is chosen by its system name ("COM3", "ttyUSB0", "/dev/pts/4"), by the
    // name of a registered virtual link, or as tcp://HOST:PORT. Choosing another port
    // while open reopens it.
    void SetPortName(const QString& name);
    QString PortName() const { return FPortName; }
    // "COM n" numbering kept for the settings; on Windows it maps to the name "COMn".
    void SetComNumber(int number);
    int ComNumber() const;
    // The n of a name "COMn" (any case, digits only), else 0.
    static int ComNumberOf(const QString& portName);

    void Open();
    void Close();
    bool Active() const;
    // Whether a write since the opening failed to reach the line. The port may still
    // look open then: the system reports a lost device a little later.
    bool WriteFailed() const { return FWriteFailed; }

    // On a network port the line settings are kept but not applied: the device server
    // sets its serial side itself.
    void SetBaudRate(qint32 rate);
    qint32 BaudRate() const { return FBaudRate; }
    void SetParity(TAfParity parity);
    TAfParity Parity() const { return FParity; }
    void SetStopBits(TAfStopBits bits);
    TAfStopBits StopBits() const { return FStopBits; }

    int InCount() const;
    // Reads at once what the system already holds for the port, without waiting, and
    // notifies it as usual. Bytes that arrived while the event loop was busy are otherwise
    // not counted by InCount until the loop next looks at the port.
    void TakeWaitingInput();
    // Reads exactly count bytes; fewer waiting raises "Read data error - <name> ".
    void ReadData(void* buffer, int count);
    // Copies up to count of the waiting bytes without taking them; returns how many.
    int PeekData(void* buffer, int count) const;
    void WriteData(const void* buffer, int count);
    void PurgeRx();

    // Names of the system's serial ports followed by the registered virtual links.
    static QStringList AvailablePorts();

signals:
    // On the UI thread, with the number of bytes waiting.
    void DataRecv(QObject* sender, int count);
    // After the port was closed because the device went away; reason says how that was seen.
    void PortLost(const QString& reason);

private:
    void ApplySettings();
    void OpenNetwork();
    void NotifyData();
    void WriteThroughSerial(const char* data, int count);
    void HandleReadError();
    QString ConfirmedLoss() const;

    QString FComponentName;
    QString FPortName;
    qint32 FBaudRate = 9600;
    TAfParity FParity = TAfParity::None;
    TAfStopBits FStopBits = TAfStopBits::One;
    QSerialPort* FSerial = nullptr; // child of this
    bool FLossPending = false;
    bool FWriteFailed = false;
    quint64 FSession = 0; // counts the openings of FSerial
    std::shared_ptr<TVirtualLink> FVirtual;
    TNetworkLine* FNetwork = nullptr; // child of this; the port is on it while it is open
    TPortLock FDeviceLock;
};
