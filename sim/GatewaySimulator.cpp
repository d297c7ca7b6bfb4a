/*
 * Takes the master's bytes from whichever transport is attached, cuts them into RTU frames, lets
 * the Modbus slave answer each one and passes the reply through fault injection. The resulting
 * chunks go into one deque with due times in nanoseconds. Flush writes every chunk whose time has
 * come, and ArmTimer sets a single-shot timer for the next one. With wire time on, due times also
 * include the request's own transmission, the 3.5-character gap and each byte's time, and
 * FLineFreeNs keeps replies from overlapping on the line. A one-second timer moves the model's
 * readings on.
 */
#include "sim/GatewaySimulator.h"

#include "platform/VirtualLink.h"
#include "sim/SimTransport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {
constexpr qint64 NsPerMs = 1000000;
constexpr int DriftStepMs = 1000;
// Wire-time output is handed over in pieces of about this much line time, as a UART
// driver would deliver it.
constexpr qint64 PieceNs = 4 * NsPerMs;

// One monotonic clock, started on first use, so every due time in the queue has the same origin.
QElapsedTimer& Clock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}
} // namespace

TGatewaySimulator::TGatewaySimulator(const TSimScenario& scenario, QObject* parent)
    : QObject(parent)
    , FModel(scenario)
    , FSlave(FModel, SimDefaults::SlaveAddress)
    , FFramer(SimDefaults::SlaveAddress)
    , FFaults(scenario.Seed)
    , FSendTimer(new QTimer(this))
    , FDriftTimer(new QTimer(this))
{
    FSendTimer->setSingleShot(true);
    FSendTimer->setTimerType(Qt::PreciseTimer);
    connect(FSendTimer, &QTimer::timeout, this, [this] { Flush(); });
    FDriftTimer->setInterval(DriftStepMs);
    connect(FDriftTimer, &QTimer::timeout, this, [this] { FModel.Advance(DriftStepMs); });
    FDriftTimer->start();
}

TGatewaySimulator::~TGatewaySimulator()
{
    // Before the members it calls into are gone.
    delete FTransport;
}

// Queued output and any half-received request belonged to the old link, so both are dropped along
// with the old transport, which this object owns.
void TGatewaySimulator::Attach(TSimTransport* transport)
{
    delete FTransport;
    FTransport = transport;
    FQueue.clear();
    FFramer.Clear();
    FTransport->OnReceived = [this](const QByteArray& bytes) { Receive(bytes); };
}

void TGatewaySimulator::AttachVirtualLink(std::shared_ptr<TVirtualLink> link, const QString& registeredName)
{
    Attach(new TVirtualTransport(std::move(link), registeredName, this));
}

bool TGatewaySimulator::OpenPty(const QString& linkPath, QString& error)
{
    // On failure the new transport is deleted here and Attach is not called, so the current
    // transport stays attached.
    auto* pty = new TPtyTransport(this);
    if (!pty->Open(linkPath, error)) {
        delete pty;
        return false;
    }
    Attach(pty);
    return true;
}

QString TGatewaySimulator::PtyPath() const
{
    const auto* pty = qobject_cast<TPtyTransport*>(FTransport);
    return pty ? pty->Path() : QString();
}

bool TGatewaySimulator::Listen(const QString& name, QString& error)
{
    auto* tcp = new TTcpTransport(this);
    if (!tcp->Listen(name, error)) {
        delete tcp;
        return false;
    }
    Attach(tcp);
    return true;
}

QString TGatewaySimulator::ServedName() const
{
    // Otherwise the pseudo-terminal path, which is empty when the transport is neither kind.
    if (const auto* tcp = qobject_cast<TTcpTransport*>(FTransport))
        return tcp->Name();
    return PtyPath();
}

void TGatewaySimulator::SetLinkPort(TLinkPort port)
{
    FLinkPort = port;
    if (port == TLinkPort::Usb)
        SetSlaveAddress(SimDefaults::SlaveAddress);
    else
        FollowPortAddress();
}

void TGatewaySimulator::SetSlaveAddress(uint8_t address)
{
    FSlave.SetAddress(address);
    FFramer.SetAddress(address);
}

void TGatewaySimulator::FollowPortAddress()
{
    if (FLinkPort == TLinkPort::Usb)
        return;
    // Read again on every call, so an address written over the bus applies to the requests that
    // follow.
    const uint16_t reg = FLinkPort == TLinkPort::Rs485 ? Reg::Rs485Address : Reg::Rs232Address;
    SetSlaveAddress(static_cast<uint8_t>(FModel.Register(reg)));
}

uint16_t TGatewaySimulator::PortDelayMs() const
{
    switch (FLinkPort) {
    case TLinkPort::Rs485:
        return FModel.Register(Reg::Rs485Delay);
    case TLinkPort::Rs232:
        return FModel.Register(Reg::Rs232Delay);
    // USB has no response delay.
    default:
        return 0;
    }
}

void TGatewaySimulator::SetDriftEnabled(bool on)
{
    if (on)
        FDriftTimer->start();
    else
        FDriftTimer->stop();
}

bool TGatewaySimulator::DriftEnabled() const
{
    return FDriftTimer->isActive();
}

qint64 TGatewaySimulator::NowNs() const
{
    return Clock().nsecsElapsed();
}

// For example, 9600 Bd at 10 bits per character gives 1e9*10/9600 = 1041666 ns. A baud rate of 0
// or less gives 0, which switches off wire-time emulation in Schedule.
qint64 TGatewaySimulator::CharNs() const
{
    const int baud = FTransport ? FTransport->BaudRate() : 9600;
    const int bits = FTransport ? FTransport->BitsPerChar() : 10;
    return baud > 0 ? qint64(1000000000) * bits / baud : 0;
}

void TGatewaySimulator::Receive(const QByteArray& bytes)
{
    FFramer.Feed(bytes);
    QByteArray frame;
    while (FFramer.Next(frame)) {
        // Every byte still queued is inverted to garble it. The request is dropped without
        // reaching the slave and is not counted.
        if (FHalfDuplex && !FQueue.empty()) {
            ++FCollisions;
            for (TPending& p : FQueue)
                for (char& c : p.Bytes)
                    c = static_cast<char>(~c);
            continue;
        }
        ++FRequests;
        const QByteArray reply = FSlave.Handle(frame);
        // Runs after Handle, so the reply to a write of the port's address still carries the old
        // address.
        FollowPortAddress();
        const std::vector<TOutChunk> chunks = FFaults.Apply(frame, reply);
        if (OnExchange)
            OnExchange(frame, reply, FFaults.LastFault());
        Schedule(chunks, static_cast<int>(frame.size()));
    }
}

void TGatewaySimulator::Schedule(const std::vector<TOutChunk>& chunks, int requestLength)
{
    if (chunks.empty())
        return;
    qint64 t = NowNs() + PortDelayMs() * NsPerMs;
    const qint64 charNs = FWireTime ? CharNs() : 0;
    if (charNs > 0) {
        // The request was still on the wire when the link handed it over at once, and a
        // slave waits 3.5 characters of silence (1.75 ms above 19200 Bd) to see its end.
        const bool fast = FTransport && FTransport->BaudRate() > 19200;
        // At 9600 Bd the gap is 1041666*7/2 = 3645833 ns. An 8-byte request adds another 8.33 ms
        // before the reply may start.
        const qint64 gap = fast ? 1750000 : charNs * 7 / 2;
        t += requestLength * charNs + gap;
    }
    // New items never fall due before the newest queued one, which keeps FQueue sorted by DueNs so
    // Flush can stop at the first item not yet due.
    const qint64 last = FQueue.empty() ? 0 : FQueue.back().DueNs;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const TOutChunk& chunk = chunks[i];
        const bool endOfReply = i + 1 == chunks.size();
        // Each chunk's DelayMs adds to the end time of the chunk before it.
        t += chunk.DelayMs * NsPerMs;
        if (charNs <= 0) {
            FQueue.push_back({std::max(t, last), chunk.Bytes, endOfReply});
            continue;
        }
        // A chunk starts no earlier than its own time, the end of the previous transmission on the
        // line or the last queued item.
        const qint64 start = std::max({t, FLineFreeNs, last});
        const int n = static_cast<int>(chunk.Bytes.size());
        // At 9600 Bd this is 4 ms / 1.04 ms = 3 bytes per piece, and at least 1 when a character
        // takes longer than 4 ms. Each piece falls due once its last byte has crossed the wire.
        const int piece = static_cast<int>(std::max<qint64>(1, PieceNs / charNs));
        for (int off = 0; off < n; off += piece) {
            const int len = std::min(piece, n - off);
            FQueue.push_back({start + (off + len) * charNs, chunk.Bytes.mid(off, len), endOfReply && off + len == n});
        }
        // The line stays busy until the chunk's last byte, so later chunks and replies start from
        // there.
        FLineFreeNs = start + n * charNs;
        t = FLineFreeNs;
    }
    // Sends at once whatever is already due, such as a reply with no delay and no wire time.
    Flush();
}

void TGatewaySimulator::Flush()
{
    const qint64 now = NowNs();
    while (!FQueue.empty() && FQueue.front().DueNs <= now) {
        const TPending p = std::move(FQueue.front());
        FQueue.pop_front();
        // Without a transport the bytes are still counted and the reply is still reported.
        if (FTransport)
            FTransport->Write(p.Bytes);
        FBytesSent += p.Bytes.size();
        if (p.EndOfReply) {
            ++FRepliesSent;
            if (OnReplySent)
                OnReplySent();
        }
    }
    ArmTimer();
}

void TGatewaySimulator::ArmTimer()
{
    if (FQueue.empty()) {
        FSendTimer->stop();
        return;
    }
    const qint64 wait = FQueue.front().DueNs - NowNs();
    // The wait is rounded up to whole milliseconds so the timer does not fire before the front
    // item is due. An overdue item gives 0.
    FSendTimer->start(static_cast<int>(std::max<qint64>(0, (wait + NsPerMs - 1) / NsPerMs)));
}
