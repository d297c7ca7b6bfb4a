#pragma once
// The simulated gateway as a whole: register model, Modbus slave, request framer, fault
// injection and an output queue that can emulate the time bytes take on the wire,
// behind one transport (virtual link or pseudo-terminal).

#include "sim/FaultInjector.h"
#include "sim/GatewayModel.h"
#include "sim/ModbusSlave.h"
#include "sim/RtuFramer.h"
#include "sim/SimScenario.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QTimer;
class TSimTransport;
class TVirtualLink;

// Which of the gateway's ports the link stands for. The USB port answers at address 1
// (or the one set with SetSlaveAddress) with no response delay; the RS485 and RS232
// ports answer at the address of their settings register and wait their response delay.
// A new address takes effect after the reply to the write that set it.
enum class TLinkPort : uint8_t { Usb, Rs485, Rs232 };

class TGatewaySimulator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool wireTime READ WireTime WRITE SetWireTime)
    Q_PROPERTY(bool drift READ DriftEnabled WRITE SetDriftEnabled)
public:
    explicit TGatewaySimulator(const TSimScenario& scenario = DefaultScenario(), QObject* parent = nullptr);
    ~TGatewaySimulator() override;

    TGatewayModel& Model() { return FModel; }
    TModbusSlave& Slave() { return FSlave; }
    TRtuFramer& Framer() { return FFramer; }
    TFaultInjector& Faults() { return FFaults; }

    // Serves the slave end of the link; the master opens the link's master end. With a
    // registered name the link leaves the port list when the simulator goes.
    void AttachVirtualLink(std::shared_ptr<TVirtualLink> link, const QString& registeredName = QString());
    // Serves a new pseudo-terminal; see TPtyTransport::Open.
    bool OpenPty(const QString& linkPath, QString& error);
    QString PtyPath() const;
    // Serves a TCP port; see TTcpTransport::Listen.
    bool Listen(const QString& name, QString& error);
    // What a master opens: the pseudo-terminal's path or tcp://HOST:PORT.
    QString ServedName() const;
    TSimTransport* Transport() const { return FTransport; }

    void SetLinkPort(TLinkPort port);
    TLinkPort LinkPort() const { return FLinkPort; }
    void SetSlaveAddress(uint8_t address);
    uint8_t SlaveAddress() const { return FSlave.Address(); }

    // Replies take as long as their bytes need on the wire at the master's baud rate,
    // after the request's own wire time and the 3.5-character gap, and arrive piecewise.
    void SetWireTime(bool on) { FWireTime = on; }
    bool WireTime() const { return FWireTime; }

    // A half-duplex line: a request that arrives while a reply is still queued or on the
    // wire collides with it. The rest of that reply is garbled and the request is lost.
    void SetHalfDuplex(bool on) { FHalfDuplex = on; }
    bool HalfDuplex() const { return FHalfDuplex; }
    int Collisions() const { return FCollisions; }

    // Readings drift once a second of wall-clock time.
    void SetDriftEnabled(bool on);
    bool DriftEnabled() const;

    // Bytes from the master, as a transport hands them over.
    void Receive(const QByteArray& bytes);

    // Nothing is waiting to be sent.
    bool Idle() const { return FQueue.empty(); }
    int RequestsReceived() const { return FRequests; }
    int RepliesSent() const { return FRepliesSent; }
    qint64 BytesSent() const { return FBytesSent; }

    // Called for every request addressed to anyone, with the reply it earned (empty for
    // none) and the fault chosen for that reply.
    std::function<void(const QByteArray& request, const QByteArray& reply, TFault fault)> OnExchange;
    // Called right after the last byte of a reply went to the transport (for benchmarks).
    std::function<void()> OnReplySent;

private:
    struct TPending
    {
        qint64 DueNs;
        QByteArray Bytes;
        bool EndOfReply;
    };

    void Attach(TSimTransport* transport);
    void Schedule(const std::vector<TOutChunk>& chunks, int requestLength);
    void Flush();
    void ArmTimer();
    qint64 NowNs() const;
    qint64 CharNs() const;
    uint16_t PortDelayMs() const;
    void FollowPortAddress();

    TGatewayModel FModel;
    TModbusSlave FSlave;
    TRtuFramer FFramer;
    TFaultInjector FFaults;
    TSimTransport* FTransport = nullptr; // child of this
    TLinkPort FLinkPort = TLinkPort::Usb;
    bool FWireTime = false;
    bool FHalfDuplex = false;
    int FCollisions = 0;
    std::deque<TPending> FQueue;
    qint64 FLineFreeNs = 0;
    QTimer* FSendTimer; // child of this
    QTimer* FDriftTimer; // child of this
    int FRequests = 0;
    int FRepliesSent = 0;
    qint64 FBytesSent = 0;
};
