#pragma once
// An in-process byte pipe with two ends. The master end is opened by TAfComPort
// like a serial port; the slave end is driven by the gateway simulator or a test.
// Bytes written on one end are readable on the other at once; the peer's
// readyRead is delivered through the event loop, as a serial driver would.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class TVirtualLink;

class TVirtualEndpoint : public QObject
{
    Q_OBJECT
public:
    TVirtualEndpoint(TVirtualLink* link, bool isMaster);

    void Write(const QByteArray& bytes);
    int BytesAvailable() const { return static_cast<int>(FBuffer.size()); }
    QByteArray Read(int count);
    QByteArray Peek(int count) const { return FBuffer.left(count); }
    QByteArray ReadAll();
    void Clear() { FBuffer.clear(); }
    TVirtualEndpoint* Peer() const;
    TVirtualLink* Link() const { return FLink; }

signals:
    void ReadyRead();

private:
    friend class TVirtualLink;
    void Deliver(const QByteArray& bytes);

    TVirtualLink* FLink;
    bool FIsMaster;
    QByteArray FBuffer;
    bool FNotifyScheduled = false;
};

// The line settings the master applied are kept on the link, so that a simulated
// slave can emulate wire time or refuse a mismatched configuration.
struct TVirtualLineSettings
{
    qint32 BaudRate = 9600;
    int Parity = 0; // 0 none, 1 odd, 2 even
    int StopBits = 1; // 1 or 2
};

class TVirtualLink
{
public:
    TVirtualLink();
    TVirtualLink(const TVirtualLink&) = delete;
    TVirtualLink& operator=(const TVirtualLink&) = delete;

    TVirtualEndpoint& Master() { return *FMaster; }
    TVirtualEndpoint& Slave() { return *FSlave; }

    bool MasterOpen() const { return FMasterOpen; }
    void SetMasterOpen(bool open) { FMasterOpen = open; }
    TVirtualLineSettings& Settings() { return FSettings; }
    // A cut line (an adapter pulled out) takes the master's writes and delivers nothing;
    // the master learns it from the write.
    bool Cut() const { return FCut; }
    void SetCut(bool cut) { FCut = cut; }

    // Named links appear in the port list beside the system's serial ports.
    static void Register(const QString& name, std::shared_ptr<TVirtualLink> link);
    static void Unregister(const QString& name);
    static std::shared_ptr<TVirtualLink> Find(const QString& name);
    static QStringList Names();

private:
    std::unique_ptr<TVirtualEndpoint> FMaster;
    std::unique_ptr<TVirtualEndpoint> FSlave;
    bool FMasterOpen = false;
    bool FCut = false;
    TVirtualLineSettings FSettings;
};
