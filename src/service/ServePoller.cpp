/*
 * Polls the gateways of one bus in turns, each turn aimed at one slave address. BeginTurn points
 * the communicator at that address, BlockRead gathers the blocks it returns by start address, and
 * CountersChanged watches the request and error counters to cut the turn short after
 * FailuresPerTurn failures in a row. EndTurn then builds the records or marks the gateway down,
 * fires OnCycle or OnDown, and starts the next gateway's turn. A 200 ms timer runs CheckPort,
 * which notices a lost port and reopens it with a growing pause.
 */
#include "service/ServePoller.h"

#include "gateway/GWYKomunikator.h"
#include "gateway/GatewayMap.h"
#include "gateway/PortSettings.h"
#include "platform/AfComPort.h"

#include <QTimer>
#include <algorithm>

namespace {
constexpr int PortCheckMs = 200;
constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 30000;

// The counters start again from zero at their limit; what was counted since is then all there is.
quint64 Grown(qint32 now, qint32 before)
{
    // Example: now 7 after 4 gives 3; now 2 after 30000, the counter having wrapped, gives 2.
    return now >= before ? static_cast<quint64>(now - before) : static_cast<quint64>(now);
}
} // namespace

std::vector<uint8_t> ParseAddressList(const QString& text, QString& error)
{
    std::vector<uint8_t> addresses;
    // An empty text or "1,,2" has a part that is no number, so an empty result always comes with
    // an error.
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int a = part.trimmed().toInt(&ok);
        if (!ok || a < 1 || a > 247) {
            error = QStringLiteral("--address takes slave addresses 1..247 separated by commas, not '%1'").arg(text);
            return {};
        }
        if (std::find(addresses.begin(), addresses.end(), static_cast<uint8_t>(a)) != addresses.end()) {
            error = QStringLiteral("--address names %1 twice").arg(a);
            return {};
        }
        addresses.push_back(static_cast<uint8_t>(a));
    }
    return addresses;
}

TServePoller::TServePoller(const TServeLink& link, QObject* parent)
    : QObject(parent)
    , FLink(link)
    , FPort(std::make_unique<TAfComPort>())
    , FKom(std::make_unique<TGWYKomunikator>(FPort.get()))
    , FPortCheck(new QTimer(this))
{
    // One entry per address, in the order given; turns follow this order.
    for (uint8_t a : FLink.Addresses) {
        TServeGateway g;
        g.Address = a;
        g.Port = FLink.Port;
        FGateways.push_back(g);
    }
    FKom->SetOnBlock([this] { BlockRead(); });
    FKom->SetOnCounters([this](const TCounterValues&) { CountersChanged(); });
    // Kept only for the message CheckPort writes when it finds the port closed.
    connect(FPort.get(), &TAfComPort::PortLost, this, [this](const QString& reason) { FLostReason = reason; });
    connect(FPortCheck, &QTimer::timeout, this, [this] { CheckPort(); });
}

TServePoller::~TServePoller()
{
    Stop();
    // The communicator refers to the port; it goes first.
    FKom.reset();
    FPort.reset();
}

bool TServePoller::Start(QString& error)
{
    FKom->SetBaudRate(FLink.BaudRate);
    if (FLink.PollIntervalMs > 0)
        FKom->SetPollInterval(FLink.PollIntervalMs);
    FKom->SetParity(FLink.Parity);
    FKom->SetStopBits(FLink.StopBits);
    // Turn 0 is set up before opening, so the first request already goes to the first address.
    BeginTurn(0);
    try {
        FKom->Open(FLink.Port);
    } catch (const EAfComPortError& e) {
        error = QStringLiteral("cannot open %1: %2").arg(FLink.Port, e.Message());
        return false;
    }
    if (!FKom->IsActive()) {
        error = QStringLiteral("cannot open %1").arg(FLink.Port);
        return false;
    }
    // The counters' values at opening are the base, so CountersChanged counts only what grows
    // after.
    const TCounterValues c = FKom->Counters().Values();
    FLastTx = c.Tx;
    FLastRx = c.Rx;
    FLastErr = c.Err;
    FPortCheck->start(PortCheckMs);
    return true;
}

void TServePoller::Stop()
{
    FPortCheck->stop();
    if (FKom && FKom->IsActive())
        FKom->Close();
}

bool TServePoller::PortOpen() const
{
    return FKom->IsActive();
}

void TServePoller::BeginTurn(size_t index)
{
    FCurrent = index;
    FTurnBlocks.clear();
    FTurnWords.clear();
    FFailStreak = 0;
    FKom->SetSlaveAddress(FGateways[FCurrent].Address);
    FKom->ForceNextBlock(0);
}

void TServePoller::EndTurn(bool complete)
{
    TServeGateway& g = FGateways[FCurrent];
    if (complete) {
        std::vector<TChannelRecord> records;
        // A complete turn has every block in BlockStart, so each lookup finds words; the channel
        // blocks are taken in BlockStart order and their records appended.
        for (int i = 0; i < ChannelCount * Reg::ChannelRecordSize / BlockSize; ++i) {
            const uint16_t start = BlockStart[static_cast<size_t>(i)];
            const std::vector<TChannelRecord> part = ChannelRecordsFromBlock(start, FTurnWords[start]);
            records.insert(records.end(), part.begin(), part.end());
        }
        g.Records = std::move(records);
        g.Service = FTurnWords[SettingsBlockStart];
        g.HasCycle = true;
        g.Up = true;
        g.Told = true;
        g.LastGood = QDateTime::currentDateTimeUtc();
        ++g.Cycles;
        if (OnCycle)
            OnCycle(g);
    } else {
        // Told once per outage, and once for a gateway that has not answered since the start.
        const bool tell = g.Up || !g.Told;
        g.Up = false;
        g.Told = true;
        if (tell && OnDown)
            OnDown(g);
    }
    // Wraps to the first gateway; with a single address the same one is polled again.
    BeginTurn((FCurrent + 1) % FGateways.size());
}

void TServePoller::BlockRead()
{
    // A late reply from the previous gateway's turn has another address and never gets here:
    // the master takes only replies to the request on its way.
    TRegisterBlock words {};
    FKom->GetReplyWords(words);
    const uint16_t start = FKom->GetBlockAddress();
    // A block read twice in one turn overwrites its words and counts once in the set.
    FTurnWords[start] = words;
    FTurnBlocks.insert(start);
    FFailStreak = 0;
    if (FTurnBlocks.size() == BlockStart.size())
        EndTurn(true);
}

void TServePoller::CountersChanged()
{
    const TCounterValues c = FKom->Counters().Values();
    const quint64 tx = Grown(c.Tx, FLastTx);
    const quint64 rx = Grown(c.Rx, FLastRx);
    const quint64 err = Grown(c.Err, FLastErr);
    FLastTx = c.Tx;
    FLastRx = c.Rx;
    FLastErr = c.Err;
    // A request that went unanswered is found out when the next one goes out: its error
    // belongs to the gateway it was sent to, which may be the previous turn's.
    TServeGateway& pending = FGateways[std::min(FPending, FGateways.size() - 1)];
    pending.Replies += rx;
    pending.Errors += err;
    // An error from the previous turn's request does not shorten this turn.
    const bool failed = err > 0 && FPending == FCurrent;
    if (tx > 0) {
        FGateways[FCurrent].Requests += tx;
        FPending = FCurrent;
    }
    // With FailuresPerTurn at 2, two failures without a block read between them end the turn,
    // since BlockRead sets the streak back to 0.
    if (failed && ++FFailStreak >= FailuresPerTurn)
        EndTurn(false);
}

void TServePoller::CheckPort()
{
    if (!FLost) {
        if (FKom->IsActive())
            return;
        FLost = true;
        FRetryMs = FirstRetryMs;
        FSinceTry.start();
        // Only gateways that were up are told here, once, when the port is lost.
        for (TServeGateway& g : FGateways)
            if (g.Up) {
                g.Up = false;
                if (OnDown)
                    OnDown(g);
            }
        if (OnPortEvent)
            OnPortEvent(QStringLiteral("the port %1 was lost: %2; trying to reopen it")
                            .arg(FLink.Port, FLostReason.isEmpty() ? QStringLiteral("it was closed") : FLostReason));
        return;
    }
    // Pauses grow 1000, 2000, 4000, 8000, 16000, then stay at 30000 ms; the 200 ms check can add
    // up to one tick.
    if (FSinceTry.elapsed() < FRetryMs)
        return;
    try {
        FKom->Open(FLink.Port);
    } catch (const EAfComPortError&) {
    }
    if (!FKom->IsActive()) {
        FRetryMs = std::min(2 * FRetryMs, LongestRetryMs);
        FSinceTry.start();
        return;
    }
    FLost = false;
    FLostReason.clear();
    // After reopening, polling starts over at the first gateway.
    BeginTurn(0);
    if (OnPortEvent)
        OnPortEvent(QStringLiteral("the port %1 is open again").arg(FLink.Port));
}
