#pragma once
// The byte pipes the simulated gateway can sit behind: the slave end of an in-process
// virtual link, a pseudo-terminal whose slave side a program opens like a serial port, or
// a TCP port that takes the raw bytes as a serial device server passes them.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class TVirtualLink;

class TSimTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void Write(const QByteArray& bytes) = 0;
    // The line settings the master applied, for wire-time emulation.
    virtual int BaudRate() const = 0;
    virtual int BitsPerChar() const = 0;

    std::function<void(const QByteArray&)> OnReceived;
};

class TVirtualTransport : public TSimTransport
{
    Q_OBJECT
public:
    // When registeredName is given, the link is withdrawn from the port list with us.
    TVirtualTransport(std::shared_ptr<TVirtualLink> link, const QString& registeredName, QObject* parent = nullptr);
    ~TVirtualTransport() override;

    void Write(const QByteArray& bytes) override;
    int BaudRate() const override;
    int BitsPerChar() const override;
    TVirtualLink* Link() const { return FLink.get(); }

private:
    std::shared_ptr<TVirtualLink> FLink;
    QString FRegisteredName;
};

class TPtyTransport : public TSimTransport
{
    Q_OBJECT
public:
    explicit TPtyTransport(QObject* parent = nullptr);
    ~TPtyTransport() override;

    // Creates the pseudo-terminal and, if linkPath is given, a symbolic link to its
    // slave side (a stale link in the way is replaced, anything else is an error).
    bool Open(const QString& linkPath, QString& error);
    QString Path() const { return FPath; }
    QString LinkPath() const { return FLinkPath; }

    void Write(const QByteArray& bytes) override;
    int BaudRate() const override;
    int BitsPerChar() const override;
    // Bytes lost because the other side did not read them.
    int Overflow() const { return FOverflow; }

private:
    void ReadAvailable();
    void Cleanup();

    int FMaster = -1;
    int FHeldSlave = -1;
    QString FPath;
    QString FLinkPath;
    QSocketNotifier* FNotifier = nullptr; // child of this
    int FOverflow = 0;
};

class TTcpTransport : public TSimTransport
{
    Q_OBJECT
public:
    // The serial side a device server would have; there is none, so wire time is reckoned at this.
    static constexpr int NominalBaudRate = 115200;

    explicit TTcpTransport(QObject* parent = nullptr);
    ~TTcpTransport() override;

    // Listens at tcp://HOST:PORT; port 0 takes a free one. One master at a time: a new
    // connection replaces the one before, as a device server that kicks its old user.
    bool Listen(const QString& name, QString& error);
    // tcp://HOST:PORT with the port actually listened on.
    QString Name() const;

    void Write(const QByteArray& bytes) override;
    int BaudRate() const override { return NominalBaudRate; }
    int BitsPerChar() const override { return 10; }

private:
    void TakeConnection();

    QTcpServer* FServer = nullptr; // child of this
    QTcpSocket* FClient = nullptr; // child of this
};
