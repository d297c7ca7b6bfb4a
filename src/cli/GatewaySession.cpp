#include "cli/GatewaySession.h"

#include "platform/AfComPort.h"
#include "platform/VirtualLink.h"
#include "sim/DemoGateway.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace {
// The gateway counts as silent after this many unanswered requests in a row, long
// before the timeout, so a wrong address or a dead line is told quickly.
constexpr int SilentRequests = 3;
// A wait is judged after every tick and every piece of a reply; this slower look is a net
// under that, and tells the timeout.
constexpr int SafetyCheckMs = 50;
// The pace of reopening a lost port: soon for a gateway that restarts, rarely for an
// adapter that stays unplugged.
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 30000;

int BlockIndexOf(uint16_t start)
{
    const auto it = std::find(BlockStart.begin(), BlockStart.end(), start);
    return it == BlockStart.end() ? -1 : static_cast<int>(it - BlockStart.begin());
}
} // namespace

std::vector<uint16_t> ChannelBlocks(std::initializer_list<uint16_t> before)
{
    std::vector<uint16_t> starts(before);
    for (int i = 0; i < ChannelCount * Reg::ChannelRecordSize / BlockSize; ++i)
        starts.push_back(BlockStart[static_cast<size_t>(i)]);
    return starts;
}

TGatewaySession::TGatewaySession()
    : FPort(std::make_unique<TAfComPort>())
    , FKom(std::make_unique<TGWYKomunikator>(FPort.get()))
{
    FKom->SetOnBlock([this] {
        TRegisterBlock words {};
        FKom->GetReplyWords(words);
        const uint16_t start = FKom->GetBlockAddress();
        FBlocks[start] = words;
        FBlockSeq[start] = ++FSeq;
        ReadNext();
    });
    QObject::connect(
        FPort.get(), &TAfComPort::PortLost, FPort.get(), [this](const QString& reason) { FLostReason = reason; });
}

TGatewaySession::~TGatewaySession()
{
    Disconnect();
    // The communicator refers to the port; it goes first.
    FKom.reset();
    FPort.reset();
}

QString TGatewaySession::DemoPortName()
{
    return QStringLiteral("Simulated gateway");
}

void TGatewaySession::Prepare(const TLinkOptions& options)
{
    // One simulated gateway per process, kept by the application: commands run one
    // after another in the same process see what the earlier ones did, as with a real one.
    if (options.Demo && !TVirtualLink::Find(DemoPortName()))
        StartDemoGateway(QCoreApplication::instance(), DemoPortName());
}

bool TGatewaySession::Connect(const TLinkOptions& options, QString& error)
{
    Prepare(options);
    const QString name = options.Demo ? DemoPortName() : options.Port;
    if (name.isEmpty()) {
        error = QStringLiteral("no port given: use --port NAME or --demo");
        return false;
    }
    FKom->SetBaudRate(options.BaudRate);
    if (options.PollIntervalMs > 0)
        FKom->SetPollInterval(options.PollIntervalMs);
    FKom->SetParity(options.Parity);
    FKom->SetStopBits(options.StopBits);
    FKom->SetSlaveAddress(options.Address);
    FTimeoutMs = options.TimeoutMs > 0 ? options.TimeoutMs : 2000 + 8 * FKom->PollInterval();
    FRetries = options.Retries;
    FName = name;
    FLost = false;
    FLostReason.clear();
    FSeqAtOpen = FSeq;
    try {
        FKom->Open(name);
    } catch (const EAfComPortError& e) {
        error = QStringLiteral("cannot open %1: %2").arg(name, e.Message());
        return false;
    }
    if (!FKom->IsActive()) {
        error = QStringLiteral("cannot open %1").arg(name);
        return false;
    }
    return true;
}

void TGatewaySession::Disconnect()
{
    if (FKom && FKom->IsActive())
        FKom->Close();
}

bool TGatewaySession::Receiving() const
{
    return FKom->IsActive() && !FKom->Counters().IsTimeout() && FSeq > FSeqAtOpen;
}

TLinkEvent TGatewaySession::Reconnect()
{
    if (!FLost) {
        if (FKom->IsActive() || FName.isEmpty())
            return TLinkEvent::None;
        FLost = true;
        if (FLostReason.isEmpty())
            FLostReason = QStringLiteral("it was closed");
        FRetryMs = FirstRetryMs;
        FSinceTry.start();
        return TLinkEvent::Lost;
    }
    if (FSinceTry.elapsed() < FRetryMs)
        return TLinkEvent::None;
    try {
        // Blocks read before the loss are stale: the records count again once the
        // gateway has answered on the reopened port.
        FSeqAtOpen = FSeq;
        FKom->Open(FName);
    } catch (const EAfComPortError&) {
    }
    if (!FKom->IsActive()) {
        FRetryMs = std::min(2 * FRetryMs, LongestRetryMs);
        FSinceTry.start();
        return TLinkEvent::None;
    }
    FLost = false;
    FLostReason.clear();
    return TLinkEvent::Reopened;
}

QString TGatewaySession::SilenceText() const
{
    if (!FKom->IsActive())
        return QStringLiteral("the port %1 is closed").arg(FPort->PortName());
    const QString fault = ReplyFaultText(FKom->LastReplyFault());
    if (fault.isEmpty())
        return QStringLiteral("no reply from the gateway on %1").arg(LinkName());
    return QStringLiteral("the gateway on %1 answered with %2").arg(LinkName(), fault);
}

QString TGatewaySession::LinkName() const
{
    return QStringLiteral("%1 at address %2").arg(FPort->PortName()).arg(FKom->GetSlaveAddress());
}

bool TGatewaySession::WaitFor(const std::function<bool()>& done, QString& error, const QString& what)
{
    if (done())
        return true;
    const int errorsBefore = FKom->Counters().FErrCount;
    const int repliesBefore = FKom->Counters().FRxCount;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    const auto judge = [&] {
        const TPocitadlo& c = FKom->Counters();
        const bool silent = c.FRxCount == repliesBefore && c.FErrCount - errorsBefore >= SilentRequests;
        if (done() || silent || clock.elapsed() > FTimeoutMs || !FKom->IsActive())
            loop.quit();
    };
    // What is waited for changes with the master's ticks and the port's news, so it is
    // judged right after each; the slow check catches what they miss, the timeout among it.
    QObject::connect(FKom->Timer(), &QTimer::timeout, &loop, judge);
    QObject::connect(FPort.get(), &TAfComPort::DataRecv, &loop, judge);
    QObject::connect(FPort.get(), &TAfComPort::PortLost, &loop, judge, Qt::QueuedConnection);
    QTimer check;
    check.setInterval(SafetyCheckMs);
    QObject::connect(&check, &QTimer::timeout, &loop, judge);
    check.start();
    FWaitLoop = &loop;
    loop.exec();
    FWaitLoop = nullptr;
    const bool ok = done();
    if (!ok) {
        if (!FKom->IsActive())
            error = QStringLiteral("the port %1 was closed while %2").arg(FPort->PortName(), what);
        else
            error = QStringLiteral("%1 while %2").arg(SilenceText(), what);
    }
    return ok;
}

bool TGatewaySession::ReadBlocks(const std::vector<uint16_t>& starts, QString& error, bool immediate)
{
    // A reply lost on the line (noise, a collision) is no reason to give up: the same
    // blocks are asked for again, while the port is open.
    for (int attempt = 0;; ++attempt) {
        if (ReadBlocksOnce(starts, error, immediate))
            return true;
        if (attempt >= FRetries || !FKom->IsActive())
            return false;
    }
}

bool TGatewaySession::ReadBlocksOnce(const std::vector<uint16_t>& starts, QString& error, bool immediate)
{
    if (starts.empty())
        return true;
    const uint64_t since = FSeq;
    for (const uint16_t start : starts) {
        if (BlockIndexOf(start) < 0) {
            error = QStringLiteral("no register block starts at %1").arg(start);
            return false;
        }
    }
    // Each reply that completes one asks for the next missing one, even a reply that comes
    // in the middle of the first request's tick.
    FWanted = starts;
    FWantedSince = since;
    const int first = BlockIndexOf(starts.front());
    const bool idle = FKom->State() == msPoll && FKom->QueuedWrites() == 0 && !FKom->AwaitingReply();
    FKom->ForceNextBlock(static_cast<uint8_t>(first));
    // Nothing is on the way: the request may go out at once instead of a poll interval later.
    if (immediate && idle && !FKom->Counters().IsTimeout()) {
        FKom->TimerTick();
        FKom->Timer()->start();
    }
    auto fresh = [&] { return std::all_of(starts.begin(), starts.end(), [&](uint16_t s) { return Fresh(s, since); }); };
    const bool ok = WaitFor(fresh, error, QStringLiteral("reading registers"));
    FWanted.clear();
    return ok;
}

bool TGatewaySession::Fresh(uint16_t start, uint64_t since) const
{
    const auto it = FBlockSeq.find(start);
    return it != FBlockSeq.end() && it->second > since;
}

void TGatewaySession::ReadNext()
{
    if (FWanted.empty())
        return;
    const auto missing
        = std::find_if(FWanted.begin(), FWanted.end(), [this](uint16_t s) { return !Fresh(s, FWantedSince); });
    if (missing == FWanted.end()) {
        FWanted.clear();
        if (FWaitLoop)
            FWaitLoop->quit();
        return;
    }
    FKom->ForceNextBlock(static_cast<uint8_t>(BlockIndexOf(*missing)));
    FKom->PollSoon();
}

bool TGatewaySession::FinishWrites(const std::vector<uint16_t>& starts, QString& error)
{
    // The line is free once the last reply is in: the first write need not wait out the poll interval.
    FKom->PollSoon();
    if (!WaitFor([this] { return FKom->QueuedWrites() == 0 && FKom->State() != msWrite; }, error,
            QStringLiteral("writing registers")))
        return false;
    // The pause after the writes gives the gateway time to act on them; the blocks read
    // after it show the result.
    if (!WaitFor([this] { return FKom->State() == msPoll; }, error, QStringLiteral("writing registers")))
        return false;
    return ReadBlocks(starts, error);
}

const TRegisterBlock& TGatewaySession::Block(uint16_t start) const
{
    static const TRegisterBlock empty {};
    const auto it = FBlocks.find(start);
    return it == FBlocks.end() ? empty : it->second;
}

std::vector<TChannelRecord> TGatewaySession::ChannelRecords() const
{
    std::vector<TChannelRecord> records;
    for (uint16_t start : ChannelBlocks()) {
        const std::vector<TChannelRecord> part = ChannelRecordsFromBlock(start, Block(start));
        records.insert(records.end(), part.begin(), part.end());
    }
    return records;
}
