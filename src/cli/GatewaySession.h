#pragma once
// One connection to a gateway for a command that runs to its end: the program's own
// polling master on a serial port (or the built-in simulated gateway), with calls that
// wait until the blocks a command needs have been read afresh.

#include "gateway/ChannelRecord.h"
#include "gateway/GWYKomunikator.h"
#include "gateway/GatewayMap.h"

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QObject;
class TAfComPort;

struct TLinkOptions
{
    QString Port;
    bool Demo = false;
    qint32 BaudRate = 115200;
    uint8_t Parity = 0; // list position: 0 none, 1 odd, 2 even
    uint8_t StopBits = 0; // list position: 0 one, 1 two
    uint8_t Address = 1;
    int TimeoutMs = 0; // 0: long enough for a few poll cycles at the baud rate
    int PollIntervalMs = 0; // 0: the program's pace for the baud rate
    int Retries = 3; // reads again after the gateway fell silent, before giving up
};

// The blocks to read for the 40 channel records, in the polling cycle's order, after
// the blocks in before.
std::vector<uint16_t> ChannelBlocks(std::initializer_list<uint16_t> before = {});

// What keeping the port open while a command runs found.
enum class TLinkEvent {
    None, // nothing changed: open, or still closed and waiting for the next try
    Lost, // the port has just been found closed; reopening begins
    Reopened, // the lost port is open again
};

class TGatewaySession
{
public:
    TGatewaySession();
    ~TGatewaySession();
    TGatewaySession(const TGatewaySession&) = delete;
    TGatewaySession& operator=(const TGatewaySession&) = delete;

    // The name the built-in simulated gateway is registered under.
    static QString DemoPortName();
    // Starts the simulated gateway when asked for and not yet running, without opening anything.
    void Prepare(const TLinkOptions& options);
    // Applies the settings and opens the port; false with the reason in error.
    bool Connect(const TLinkOptions& options, QString& error);
    void Disconnect();

    // Reads the blocks with these start addresses afresh, in the order given, each request
    // as soon as the previous reply is complete: a command waits for the wire, not for the
    // poll interval, which stays the reply's timeout. The poll cycle goes on at its pace
    // once the blocks are in. False with the reason in error when the gateway stays silent
    // until the timeout, after as many tries again as the options allow. immediate sends the
    // first request now when nothing is on the way; without it the request waits for the
    // poll timer, as after a write whose answer may still come.
    bool ReadBlocks(const std::vector<uint16_t>& starts, QString& error, bool immediate = true);
    const TRegisterBlock& Block(uint16_t start) const;
    bool HasBlock(uint16_t start) const { return FBlocks.count(start) > 0; }

    // The 40 channel records from the last reads of the four channel blocks.
    std::vector<TChannelRecord> ChannelRecords() const;

    // Sends the queued writes from the next tick on, waits until they and their pause are
    // over, then reads the blocks afresh.
    bool FinishWrites(const std::vector<uint16_t>& starts, QString& error);

    TGWYKomunikator& Komunikator() { return *FKom; }
    TAfComPort& Port() { return *FPort; }
    const TGWYKomunikator& Komunikator() const { return *FKom; }
    const TAfComPort& Port() const { return *FPort; }
    int TimeoutMs() const { return FTimeoutMs; }
    // Text naming the link in error messages: "/dev/ttyUSB0 at address 1".
    QString LinkName() const;
    // The port is open and the gateway has answered since it was opened, lately enough
    // that its records are current.
    bool Receiving() const;
    // For a command that runs for long: once the port was lost (an unplugged adapter, a
    // gateway that went away), opens it again at intervals that double from 1 s up to
    // 30 s. Cheap enough to call often; the tries keep their own pace.
    TLinkEvent Reconnect();
    // How the port was lost, as the system told it.
    QString LostReason() const { return FLostReason; }

    // Why the gateway's data does not come: "no reply from the gateway on …", or what
    // was wrong with its last reply (a bad CRC, an unexpected reply, an exception).
    QString SilenceText() const;

private:
    bool WaitFor(const std::function<bool()>& done, QString& error, const QString& what);
    bool Fresh(uint16_t start, uint64_t since) const;
    // After each block while a read waits: asks for the next block it still lacks at once,
    // or ends the wait when it has them all.
    void ReadNext();
    bool ReadBlocksOnce(const std::vector<uint16_t>& starts, QString& error, bool immediate);

    std::unique_ptr<TAfComPort> FPort;
    std::unique_ptr<TGWYKomunikator> FKom;
    std::map<uint16_t, TRegisterBlock> FBlocks;
    std::map<uint16_t, uint64_t> FBlockSeq;
    uint64_t FSeq = 0;
    std::vector<uint16_t> FWanted; // the blocks the running ReadBlocks still waits for
    uint64_t FWantedSince = 0;
    QEventLoop* FWaitLoop = nullptr; // the running wait, ended early once the blocks are in
    int FTimeoutMs = 5000;
    int FRetries = 3;
    QString FName; // the port as it was asked for, for opening it again
    uint64_t FSeqAtOpen = 0;
    bool FLost = false;
    QString FLostReason;
    int FRetryMs = 0;
    QElapsedTimer FSinceTry;
};
