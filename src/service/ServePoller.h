#pragma once
// The service's master: the program's own poll cycle (TGWYKomunikator) on one port,
// several gateways on that bus in turn. Each gateway's turn is one full cycle of the
// seven blocks; a gateway that stays silent or answers wrongly twice in a row ends its
// turn early and counts as down until a later turn completes. Polling never waits for
// anyone: whoever listens is told after each turn through the callbacks.

#include "service/ServeGateway.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class QTimer;
class TAfComPort;
class TGWYKomunikator;

struct TServeLink
{
    QString Port;
    qint32 BaudRate = 115200;
    uint8_t Parity = 0; // list position: 0 none, 1 odd, 2 even
    uint8_t StopBits = 0; // list position: 0 one, 1 two
    int PollIntervalMs = 0; // 0: the program's pace for the baud rate
    std::vector<uint8_t> Addresses {1};
};

// "1,2,5" as slave addresses 1..247, each once; empty with the reason in error otherwise.
std::vector<uint8_t> ParseAddressList(const QString& text, QString& error);

class TServePoller : public QObject
{
public:
    // A gateway's turn ends after this many failed requests in a row.
    static constexpr int FailuresPerTurn = 2;

    explicit TServePoller(const TServeLink& link, QObject* parent = nullptr);
    ~TServePoller() override;

    // Opens the port and starts polling; false with the reason in error.
    bool Start(QString& error);
    void Stop();

    const std::vector<TServeGateway>& Gateways() const { return FGateways; }
    TGWYKomunikator& Komunikator() { return *FKom; }
    bool PortOpen() const;

    // After each full cycle of a gateway.
    std::function<void(const TServeGateway&)> OnCycle;
    // When a gateway that was up (or has never answered) ends a turn without a full cycle.
    std::function<void(const TServeGateway&)> OnDown;
    // Port lost or reopened, as a line for the service's log.
    std::function<void(const QString&)> OnPortEvent;

private:
    void BlockRead();
    void CountersChanged();
    void BeginTurn(size_t index);
    void EndTurn(bool complete);
    void CheckPort();

    TServeLink FLink;
    std::unique_ptr<TAfComPort> FPort;
    std::unique_ptr<TGWYKomunikator> FKom;
    std::vector<TServeGateway> FGateways;
    size_t FCurrent = 0;
    std::set<uint16_t> FTurnBlocks;
    std::map<uint16_t, TRegisterBlock> FTurnWords;
    int FFailStreak = 0;
    // The counters' last values, and which gateway the request on its way was sent to.
    qint32 FLastTx = 0;
    qint32 FLastRx = 0;
    qint32 FLastErr = 0;
    size_t FPending = 0;
    // Reopening a lost port: soon for a restarted adapter, rarely for one that stays away.
    QTimer* FPortCheck; // child of this
    bool FLost = false;
    int FRetryMs = 0;
    QElapsedTimer FSinceTry;
    QString FLostReason;
};
