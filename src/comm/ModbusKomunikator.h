#pragma once
// Modbus RTU master towards one slave, driven by its poll timer: reads the seven
// register blocks in a fixed cycle with function 03, sends queued single-register
// writes (06) one per tick, multi-register writes (16) at once, and detects silence.

#include "comm/Komunikator.h"
#include "comm/RegisterBlock.h"
#include "platform/PreciseTimer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

constexpr std::array<uint16_t, 7> BlockStart = {0, 100, 200, 300, 1000, 1100, 1200};

struct TRegWrite
{
    uint16_t Value = 0;
    uint16_t Address = 0;
};

enum TMasterState : uint8_t { msPoll = 0, msWrite = 1, msPause = 2 };

// Why a write cannot be handed to the link now. A command the link would drop must be
// refused with a word to the user instead: a technician who clicks and sees nothing
// happen assumes it worked.
enum class TWriteRefusal : uint8_t {
    None, // accepted
    PortInactive, // the port is closed
    Busy, // another batch of writes is still queued
    LinkTimeout, // the gateway stopped answering; writes would be dropped
    Invalid // no such target (channel, line); callers never offer one, nothing is shown
};

// The text that tells the user about a refusal; empty for None and Invalid.
QString WriteRefusalText(TWriteRefusal refusal);
// Shows the refusal through the dialog service: the closed port as information, the
// others as errors; None and Invalid show nothing.
void ReportWriteRefusal(TWriteRefusal refusal);

// What was wrong with the last reply that failed; None after a good one. A gateway
// that answers wrongly is a different fault from one that is silent.
struct TReplyFault
{
    enum TKind : uint8_t {
        None,
        BadCrc, // the reply's length and start, but its check sum fails
        Unexpected, // a frame that does not answer the request (other slave, function or length)
        Exception // the gateway refused the request
    };
    TKind Kind = None;
    uint8_t ExceptionCode = 0;
};

// "a bad CRC", "an unexpected reply", "exception 06 (slave device busy)"; empty for None.
QString ReplyFaultText(const TReplyFault& fault);

class TModbusKomunikator : public TKomunikator
{
public:
    static constexpr int WriteIntervalMs = 60;
    static constexpr int PauseIntervalMs = 1000;
    static constexpr int MaxRegistersPerWrite = 121;
    static constexpr int MaxQueuedWrites = 255;
    static constexpr const char* InactiveText = "Communication port is inactive.";
    static constexpr const char* BusyText = "Busy, try again.";
    static constexpr const char* LinkTimeoutText
        = "The gateway does not answer. Nothing was sent; try again when the connection works.";

    explicit TModbusKomunikator(TAfComPort* port, QObject* parent = nullptr);

    void TimerTick() override;
    void DataReceived(QObject* sender, int count) override;
    void Open(const QString& portName) override;
    void Close() override;

    uint8_t GetSlaveAddress() const { return FSlaveAddress; }
    void SetSlaveAddress(uint8_t address) { FSlaveAddress = address; }
    void SetBaudRate(qint32 rate);
    void SetPollInterval(int ms);
    int PollInterval() const { return FPollInterval; }

    uint16_t GetBlockAddress() const;
    uint16_t GetReplyWord(int i) const;
    void GetReplyWords(TRegisterBlock& words) const;
    void ForceNextBlock(uint8_t n);
    // Brings the next poll tick forward to the silence Modbus RTU keeps between frames, for
    // a caller that wants its next block as soon as the line allows; the tick after it
    // waits the poll interval again, which stays the reply's timeout. Does nothing while a
    // reply is awaited or writes and their pause set the pace.
    void PollSoon();
    // That silence at the port's baud rate: 3.5 characters of 11 bits, and a fixed 1.75 ms
    // above 19200 Bd; in microseconds, and rounded up to the poll timer's milliseconds.
    qint64 FrameGapUs() const;
    int FrameGapMs() const;

    void SendFrame(bool asRequest);
    void SendReadRequest(uint16_t address);
    void SendWriteRegister(uint16_t value, uint16_t address);
    void WriteRegisters(const QVector<uint16_t>& values, uint16_t address);
    bool QueueWrites(const QVector<TRegWrite>& writes);
    void QueueWrite(uint16_t value, uint16_t address);
    // Why a write would not reach the gateway now: closed port, timeout state, and for a
    // queued write also a batch still pending. Shows nothing.
    TWriteRefusal WriteRefusal(bool queued) const;
    // Queues the writes unless WriteRefusal(true) refuses them; shows nothing, so the
    // caller says what it wants (ReportWriteRefusal, or a text of its own).
    TWriteRefusal TryQueueWrites(const QVector<TRegWrite>& writes);

    void SetOnBlock(std::function<void()> onBlock) { FOnBlock = std::move(onBlock); }

    TMasterState State() const { return FState; }
    uint8_t BlockIndex() const { return FBlockIndex; }
    bool AwaitingReply() const { return FAwaitingReply; }
    int QueuedWrites() const { return FWriteQueue.size(); }
    // Multi-register writes held back until the next tick, because a reply was on its way.
    int DeferredWrites() const { return FDeferredWrites.size(); }
    // Replies taken from behind an echo of the request or stray bytes, and those bytes.
    int NoisyReplies() const { return FNoisyReplies; }
    int NoiseBytes() const { return FNoiseBytes; }
    TReplyFault LastReplyFault() const { return FLastFault; }

protected:
    uint8_t FSlaveAddress = 1;
    uint16_t FRegCount = 100;
    uint8_t FBlockIndex = 3;
    uint8_t FRequestedBlock = 0;
    uint8_t FReplyLength = 205;
    std::function<void()> FOnBlock;
    QVector<TRegWrite> FWriteQueue;
    uint8_t FQueuePos = 0;
    TMasterState FState = msPoll;
    int32_t FPollInterval = 500;
    bool FAwaitingReply = false;

private:
    void SetTimerInterval(int ms);
    // The poll schedule: each read is due one poll interval after the one before. A master
    // held up (a busy window thread, a slow disk) sends the reads it owes as soon as each
    // reply is in, as a blocking master would, so a stall costs no polls; it owes at most
    // MaxPollsOwed, and a pause, a write or a new interval starts the schedule afresh.
    void KeepSchedule();
    bool PollsOwed() const;
    // What the bytes waiting on the port make, judged against the pending read request:
    // its reply (possibly behind noise), another frame that answers it wrongly, or not yet
    // anything. At a tick nothing more is coming, and whatever is there is judged as it is.
    void TakeInput(bool atTick);
    void ConsumeInput(int waiting, int frameStart, int frameLength);
    bool IsEchoOrFill(const QByteArray& bytes) const;
    void SendDeferredWrite();
    // Counts the reply at the end of the bytes and remembers why it failed.
    void CountFailedReply(TReplyFault::TKind kind, uint8_t exceptionCode = 0);
    TReplyFault::TKind DamageOf(const uint8_t* frame, uint8_t address, uint8_t byteCount) const;

    QByteArray FReadRequest; // the last read request sent, for its echo and its reply's address
    QByteArray FLastWrite; // the last write sent, for its echo
    QVector<QByteArray> FDeferredWrites;
    int FNoisyReplies = 0;
    int FNoiseBytes = 0;
    TReplyFault FLastFault;
    static constexpr int MaxPollsOwed = 4;
    QElapsedTimer FSchedule;
    qint64 FNextDueMs = -1;
    // Brings a tick forward to the end of the frame gap exactly; the poll timer, set to the
    // gap in whole milliseconds, ticks in its place where it comes first.
    TPreciseTimer* FGapTimer;
};
