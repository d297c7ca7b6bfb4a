#pragma once
// A serial line reached over the network: a device server or ser2net passes the raw
// bytes of its serial port through one TCP connection, so the port component treats the
// connection as a line whose speed and framing are set at the far end.

#include <QObject>
#include <QString>

class QTcpSocket;

// A port named tcp://HOST:PORT; HOST may be a name, an IPv4 address or [an IPv6 address].
struct TNetworkAddress
{
    QString Host;
    quint16 Port = 0;
    // "HOST:PORT", as messages name the far end.
    QString Text() const;
};

// Whether the port name asks for a network line rather than a serial device.
bool IsNetworkPortName(const QString& name);
// False with the reason in error when the name is not tcp://HOST:PORT.
bool ParseNetworkPortName(const QString& name, TNetworkAddress& address, QString& error);

class TNetworkLine : public QObject
{
    Q_OBJECT
public:
    // Resolving the name and connecting together take no longer than this.
    static constexpr int ConnectDeadlineMs = 5000;

    explicit TNetworkLine(QObject* parent = nullptr);
    ~TNetworkLine() override;

    // Connects within the deadline, trying each address the name has; false with the
    // reason in error ("the connection was refused", "the host name ... is not known").
    bool Open(const TNetworkAddress& address, int deadlineMs, QString& error);
    void Close();
    bool IsOpen() const { return FOpen; }

    int BytesAvailable() const;
    // Takes what the system already holds for the connection, as a turn of the event loop would.
    void TakeWaiting();
    QByteArray Read(int count);
    QByteArray Peek(int count) const;
    // False when the connection cannot take the bytes.
    bool Write(const QByteArray& bytes);
    void Purge();

signals:
    void ReadyRead();
    // After the line was closed because the connection ended; reason says how.
    void Lost(const QString& reason);

private:
    void ScheduleLossCheck();

    QTcpSocket* FSocket = nullptr; // child of this
    bool FOpen = false;
    bool FLossPending = false;
    quint64 FSession = 0; // counts the connections
    QString FLossReason;
};
