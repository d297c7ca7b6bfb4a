#include "comm/ModbusKomunikator.h"

#include "comm/Crc.h"
#include "platform/AfComPort.h"
#include "platform/Dialogs.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t ReadHolding = 0x03;
constexpr uint8_t WriteSingle = 0x06;
constexpr uint8_t WriteMultiple = 0x10;
constexpr uint8_t ExceptionBit = 0x80;
constexpr int ExceptionLength = 5;
// Bytes beyond this are a flood, not a reply behind some noise.
constexpr int MaxInspected = 4096;

bool CrcHolds(const uint8_t* frame, int length)
{
    return length >= 4 && ModbusCrcHolds(frame, static_cast<size_t>(length));
}
} // namespace

QString ReplyFaultText(const TReplyFault& fault)
{
    switch (fault.Kind) {
    case TReplyFault::None:
        return QString();
    case TReplyFault::BadCrc:
        return QStringLiteral("a bad CRC");
    case TReplyFault::Unexpected:
        return QStringLiteral("an unexpected reply");
    case TReplyFault::Exception:
        break;
    }
    // The meanings the Modbus application protocol gives the exception codes.
    static const char* const meanings[] = {nullptr, "illegal function", "illegal data address", "illegal data value",
        "slave device failure", "acknowledge", "slave device busy", nullptr, "memory parity error", nullptr,
        "gateway path unavailable", "gateway target device failed to respond"};
    const uint8_t code = fault.ExceptionCode;
    const QString number
        = QStringLiteral("exception %1").arg(QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    if (code < sizeof(meanings) / sizeof(meanings[0]) && meanings[code])
        return QStringLiteral("%1 (%2)").arg(number, QLatin1String(meanings[code]));
    return number;
}

TModbusKomunikator::TModbusKomunikator(TAfComPort* port, QObject* parent)
    : TKomunikator(port, parent)
    , FGapTimer(new TPreciseTimer(this))
{
    FTimer->setInterval(500);
    FSchedule.start();
    connect(FGapTimer, &TPreciseTimer::Timeout, this, [this] {
        // Polling stopped or paused since the tick was brought forward: it is not due.
        if (FTimer->isActive())
            Guarded([this] { TimerTick(); });
    });
}

void TModbusKomunikator::SetTimerInterval(int ms)
{
    // QTimer restarts its countdown when the interval changes on a running timer.
    FTimer->setInterval(ms);
}

void TModbusKomunikator::SetBaudRate(qint32 rate)
{
    if (FPort)
        FPort->SetBaudRate(rate);
    if (rate != 0) {
        const int quotient = 4800000 / rate;
        SetPollInterval(quotient <= 300 ? 300 : quotient);
    }
}

void TModbusKomunikator::SetPollInterval(int ms)
{
    FPollInterval = ms;
    FNextDueMs = -1;
    SetTimerInterval(ms);
}

uint16_t TModbusKomunikator::GetBlockAddress() const
{
    return BlockStart[FRequestedBlock % BlockStart.size()];
}

uint16_t TModbusKomunikator::GetReplyWord(int i) const
{
    const int hi = 3 + 2 * i;
    if (i < 0 || hi + 1 >= TFrameBuffer::Capacity)
        return 0;
    return static_cast<uint16_t>((FRx.Data[hi] << 8) | FRx.Data[hi + 1]);
}

void TModbusKomunikator::GetReplyWords(TRegisterBlock& words) const
{
    for (int i = 0; i < 100; ++i)
        words[i] = GetReplyWord(i);
}

void TModbusKomunikator::ForceNextBlock(uint8_t n)
{
    // Only the seven blocks exist; a larger index would let the cycle run past the table.
    if (n >= BlockStart.size())
        return;
    FBlockIndex = n == 0 ? 6 : static_cast<uint8_t>(n - 1);
}

void TModbusKomunikator::PollSoon()
{
    // The line is free only once the last request's reply has been judged.
    if (!FPolling || !FTimer->isActive() || FState != msPoll || FAwaitingReply || FCounters.FReplyPending)
        return;
    SetTimerInterval(FrameGapMs());
    FGapTimer->Start(FrameGapUs());
}

void TModbusKomunikator::KeepSchedule()
{
    const qint64 now = FSchedule.elapsed();
    const qint64 owedFrom = now - static_cast<qint64>(MaxPollsOwed) * FPollInterval;
    FNextDueMs = (FNextDueMs < 0 ? now : std::max(FNextDueMs, owedFrom)) + FPollInterval;
}

bool TModbusKomunikator::PollsOwed() const
{
    return FNextDueMs >= 0 && FSchedule.elapsed() >= FNextDueMs;
}

qint64 TModbusKomunikator::FrameGapUs() const
{
    const qint32 rate = GetBaudRate();
    if (rate <= 0 || rate > 19200)
        return 1750;
    return (35LL * 11 * 100000 + rate - 1) / rate;
}

int TModbusKomunikator::FrameGapMs() const
{
    return static_cast<int>((FrameGapUs() + 999) / 1000);
}

void TModbusKomunikator::SendFrame(bool asRequest)
{
    Send();
    if (asRequest)
        FCounters.CountRequest();
    FCounters.FReplyPending = asRequest;
}

void TModbusKomunikator::SendReadRequest(uint16_t address)
{
    if (IsActive())
        FPort->PurgeRx();
    FTx.Data[0] = FSlaveAddress;
    FTx.Data[1] = 0x03;
    FTx.Data[2] = static_cast<uint8_t>(address >> 8);
    FTx.Data[3] = static_cast<uint8_t>(address & 0xFF);
    FTx.Data[4] = 0x00;
    FTx.Data[5] = static_cast<uint8_t>(FRegCount & 0xFF);
    FTx.Len = 6;
    AppendCrc();
    FReadRequest = QByteArray(reinterpret_cast<const char*>(FTx.Data), FTx.Len);
    SendFrame(true);
}

void TModbusKomunikator::SendWriteRegister(uint16_t value, uint16_t address)
{
    if (FCounters.IsTimeout())
        return;
    FTx.Data[0] = FSlaveAddress;
    FTx.Data[1] = 0x06;
    FTx.Data[2] = static_cast<uint8_t>(address >> 8);
    FTx.Data[3] = static_cast<uint8_t>(address & 0xFF);
    FTx.Data[4] = static_cast<uint8_t>(value >> 8);
    FTx.Data[5] = static_cast<uint8_t>(value & 0xFF);
    FTx.Len = 6;
    AppendCrc();
    FLastWrite = QByteArray(reinterpret_cast<const char*>(FTx.Data), FTx.Len);
    SendFrame(false);
}

void TModbusKomunikator::WriteRegisters(const QVector<uint16_t>& values, uint16_t address)
{
    if (!IsActive()) {
        Dialogs().Information(QString::fromLatin1(InactiveText));
        return;
    }
    const int n = values.size();
    // 7 header bytes + 2n data + 2 CRC must fit the 251-byte frame.
    if (n < 1 || n > MaxRegistersPerWrite)
        return;
    QByteArray frame;
    frame.reserve(9 + 2 * n);
    frame.append(static_cast<char>(FSlaveAddress));
    frame.append(static_cast<char>(WriteMultiple));
    frame.append(static_cast<char>(address >> 8));
    frame.append(static_cast<char>(address & 0xFF));
    frame.append('\0');
    frame.append(static_cast<char>(n));
    frame.append(static_cast<char>(2 * n));
    for (const uint16_t v : values) {
        frame.append(static_cast<char>(v >> 8));
        frame.append(static_cast<char>(v & 0xFF));
    }
    AppendModbusCrc(frame);

    // On a half-duplex line a frame sent while the gateway is still answering collides with
    // that answer and both are lost. While polling, such a write waits for the next tick
    // and goes out in place of that tick's frame; with polling paused (the configuration
    // import paces its writes itself) it goes out at once.
    if (FPolling && (FCounters.FReplyPending || FState == msWrite)) {
        FDeferredWrites.append(frame);
        return;
    }
    std::memcpy(FTx.Data, frame.constData(), static_cast<size_t>(frame.size()));
    FTx.Len = static_cast<uint8_t>(frame.size());
    FLastWrite = frame;
    SendFrame(false);
}

void TModbusKomunikator::SendDeferredWrite()
{
    if (FDeferredWrites.isEmpty())
        return;
    const QByteArray frame = FDeferredWrites.takeFirst();
    std::memcpy(FTx.Data, frame.constData(), static_cast<size_t>(frame.size()));
    FTx.Len = static_cast<uint8_t>(frame.size());
    FLastWrite = frame;
    // Sent in place of a tick's frame, so a read that went unanswered before it is still
    // counted as such by the next request.
    Send();
}

bool TModbusKomunikator::QueueWrites(const QVector<TRegWrite>& writes)
{
    if (!IsActive()) {
        Dialogs().Information(QString::fromLatin1(InactiveText));
        return false;
    }
    if (!FWriteQueue.isEmpty())
        return false;
    FWriteQueue = writes.mid(0, MaxQueuedWrites);
    FQueuePos = 0;
    return true;
}

void TModbusKomunikator::QueueWrite(uint16_t value, uint16_t address)
{
    QueueWrites({TRegWrite {value, address}});
}

TWriteRefusal TModbusKomunikator::WriteRefusal(bool queued) const
{
    if (!IsActive())
        return TWriteRefusal::PortInactive;
    if (queued && !FWriteQueue.isEmpty())
        return TWriteRefusal::Busy;
    if (FCounters.IsTimeout())
        return TWriteRefusal::LinkTimeout;
    return TWriteRefusal::None;
}

TWriteRefusal TModbusKomunikator::TryQueueWrites(const QVector<TRegWrite>& writes)
{
    const TWriteRefusal refusal = WriteRefusal(true);
    if (refusal != TWriteRefusal::None)
        return refusal;
    FWriteQueue = writes.mid(0, MaxQueuedWrites);
    FQueuePos = 0;
    return TWriteRefusal::None;
}

QString WriteRefusalText(TWriteRefusal refusal)
{
    switch (refusal) {
    case TWriteRefusal::PortInactive:
        return QString::fromLatin1(TModbusKomunikator::InactiveText);
    case TWriteRefusal::Busy:
        return QString::fromLatin1(TModbusKomunikator::BusyText);
    case TWriteRefusal::LinkTimeout:
        return QString::fromLatin1(TModbusKomunikator::LinkTimeoutText);
    case TWriteRefusal::None:
    case TWriteRefusal::Invalid:
        break;
    }
    return {};
}

void ReportWriteRefusal(TWriteRefusal refusal)
{
    const QString text = WriteRefusalText(refusal);
    if (text.isEmpty())
        return;
    if (refusal == TWriteRefusal::PortInactive)
        Dialogs().Information(text);
    else
        Dialogs().Error(text);
}

void TModbusKomunikator::Open(const QString& portName)
{
    TKomunikator::Open(portName);
    // Writes still queued from the previous connection were meant for whatever was
    // connected then; the port may now lead to another gateway.
    FWriteQueue.clear();
    FQueuePos = 0;
    FDeferredWrites.clear();
    FLastFault = TReplyFault();
    FBlockIndex = 3;
    FNextDueMs = -1;
    FTimer->start();
    FPolling = true;
}

void TModbusKomunikator::Close()
{
    TKomunikator::Close();
    FTimer->stop();
    FGapTimer->Stop();
    FPolling = false;
    FDeferredWrites.clear();
}

void TModbusKomunikator::TimerTick()
{
    FGapTimer->Stop();
    if (!FWriteQueue.isEmpty()) {
        FState = msWrite;
        SetTimerInterval(WriteIntervalMs);
        FNextDueMs = -1;
    }

    switch (FState) {
    case msPoll: {
        // A reply may be waiting in the system while the event loop was busy elsewhere and
        // has not looked at the port yet; taken now, it is judged before silence is.
        if (IsActive())
            FPort->TakeWaitingInput();
        const int waiting = IsActive() ? FPort->InCount() : 0;
        if (FAwaitingReply && waiting == 0) {
            // Silence is the last word now, not the fault of some earlier reply.
            FLastFault = TReplyFault();
            FState = msPause;
            SetTimerInterval(PauseIntervalMs);
            FNextDueMs = -1;
            FAwaitingReply = false;
            // The gateway is silent, so the line is free for a write held back.
            SendDeferredWrite();
            return;
        }
        if (waiting > 0)
            TakeInput(true);
        // After a tick brought forward the poll interval applies again, from this frame on.
        if (FTimer->interval() != FPollInterval)
            SetTimerInterval(FPollInterval);
        if (!FDeferredWrites.isEmpty()) {
            SendDeferredWrite();
            FAwaitingReply = false;
            break;
        }
        if (!FCounters.IsTimeout()) {
            ++FBlockIndex;
            if (FBlockIndex >= BlockStart.size())
                FBlockIndex = 0;
        }
        SendReadRequest(BlockStart[FBlockIndex]);
        FRequestedBlock = FBlockIndex;
        FAwaitingReply = true;
        KeepSchedule();
        // A late tick would be followed by one that catches up with the schedule and leaves
        // the reply less than its interval; the countdown starts again from the request.
        if (FTimer->isActive() && FTimer->remainingTime() < FPollInterval - FPollInterval / 4)
            FTimer->start();
        break;
    }
    case msWrite: {
        if (!FDeferredWrites.isEmpty()) {
            SendDeferredWrite();
            break;
        }
        if (FQueuePos < FWriteQueue.size()) {
            const TRegWrite w = FWriteQueue[FQueuePos];
            SendWriteRegister(w.Value, w.Address);
        }
        ++FQueuePos;
        if (FQueuePos >= FWriteQueue.size()) {
            FState = msPause;
            SetTimerInterval(PauseIntervalMs);
            FQueuePos = 0;
            FWriteQueue.clear();
        }
        break;
    }
    case msPause:
        FState = msPoll;
        SetTimerInterval(FPollInterval);
        SendDeferredWrite();
        break;
    }
}

void TModbusKomunikator::DataReceived(QObject* /*sender*/, int count)
{
    FAwaitingReply = false;
    // The count is the port's word at notification time; what is judged is what is
    // really waiting now, so a stale count can never pass an old or partial buffer off.
    if (count <= 0)
        return;
    TakeInput(false);
}

void TModbusKomunikator::TakeInput(bool atTick)
{
    const int waiting = IsActive() ? FPort->InCount() : 0;
    if (waiting <= 0)
        return;
    if (waiting > MaxInspected) {
        ConsumeInput(waiting, 0, 0);
        CountFailedReply(TReplyFault::Unexpected);
        return;
    }
    QByteArray bytes(waiting, '\0');
    const int n = FPort->PeekData(bytes.data(), waiting);
    bytes.truncate(n);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint8_t address = FReadRequest.isEmpty() ? FSlaveAddress : static_cast<uint8_t>(FReadRequest.at(0));
    const int length = FReplyLength;
    const uint8_t byteCount = static_cast<uint8_t>(length - 5);

    // A whole frame of reply length at the end: the reply, with anything before it (the
    // adapter's echo of the request, the transceiver's turn-around byte) as mere noise;
    // or a frame from another slave or for another function, which answers nothing.
    if (n >= length) {
        const uint8_t* f = p + n - length;
        if (CrcHolds(f, length)) {
            const bool ours = f[0] == address && f[1] == ReadHolding && f[2] == byteCount;
            ConsumeInput(n, n - length, length);
            if (!ours) {
                CountFailedReply(TReplyFault::Unexpected);
                return;
            }
            FCounters.CountReply(true);
            FLastFault = TReplyFault();
            if (n > length) {
                ++FNoisyReplies;
                FNoiseBytes += n - length;
            }
            if (FOnBlock)
                FOnBlock();
            if (PollsOwed())
                PollSoon();
            return;
        }
    }
    // The gateway refused the read.
    if (n >= ExceptionLength) {
        const uint8_t* f = p + n - ExceptionLength;
        if (f[0] == address && f[1] == (ReadHolding | ExceptionBit) && CrcHolds(f, ExceptionLength)) {
            const uint8_t code = f[2];
            ConsumeInput(n, 0, 0);
            CountFailedReply(TReplyFault::Exception, code);
            return;
        }
    }

    if (!atTick) {
        if (n < length)
            return;
        // A reply that has begun but is not complete yet, behind whatever came first.
        for (int k = n - length + 1; k < n; ++k) {
            if (p[k] == address && (k + 1 >= n || p[k + 1] == ReadHolding) && (k + 2 >= n || p[k + 2] == byteCount))
                return;
        }
        // Nothing can still complete these bytes into the reply: a damaged reply.
        const TReplyFault::TKind damage = DamageOf(p + n - length, address, byteCount);
        ConsumeInput(n, 0, 0);
        CountFailedReply(damage);
        return;
    }

    // At a tick nothing more is coming for the request before this one.
    const TReplyFault::TKind damage = n >= length ? DamageOf(p + n - length, address, byteCount) : TReplyFault::None;
    ConsumeInput(n, 0, 0);
    if (n >= length) {
        CountFailedReply(damage);
        return;
    }
    // Only our own frames come back, or fill bytes: the request has no answer so far.
    if (IsEchoOrFill(bytes))
        return;
    // A whole frame, but not the answer to the request.
    if (CrcHolds(p, n)) {
        CountFailedReply(TReplyFault::Unexpected);
        return;
    }
    // A reply cut short is counted neither way, and no timeout follows from it.
    FCounters.FReplyPending = false;
}

void TModbusKomunikator::CountFailedReply(TReplyFault::TKind kind, uint8_t exceptionCode)
{
    FCounters.CountReply(false);
    FLastFault.Kind = kind;
    FLastFault.ExceptionCode = kind == TReplyFault::Exception ? exceptionCode : 0;
}

TReplyFault::TKind TModbusKomunikator::DamageOf(const uint8_t* frame, uint8_t address, uint8_t byteCount) const
{
    // The reply's own start with a check sum that fails is the reply damaged on the line;
    // anything else answers something other than the request.
    return frame[0] == address && frame[1] == ReadHolding && frame[2] == byteCount ? TReplyFault::BadCrc
                                                                                   : TReplyFault::Unexpected;
}

void TModbusKomunikator::ConsumeInput(int waiting, int frameStart, int frameLength)
{
    // The receive buffer holds one maximal frame; a frame behind more than that is kept
    // by dropping the oldest bytes first.
    int skipped = 0;
    if (frameLength > 0 && frameStart + frameLength > TFrameBuffer::Capacity && waiting > TFrameBuffer::Capacity) {
        skipped = waiting - TFrameBuffer::Capacity;
        QByteArray scratch(skipped, '\0');
        FPort->ReadData(scratch.data(), skipped);
    }
    Receive();
    if (frameLength > 0) {
        const int start = frameStart - skipped;
        std::memmove(FRx.Data, FRx.Data + start, static_cast<size_t>(frameLength));
        FRx.Len = static_cast<uint8_t>(frameLength);
    }
}

bool TModbusKomunikator::IsEchoOrFill(const QByteArray& bytes) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int n = static_cast<int>(bytes.size());
    const auto startsWith = [&](int at, const QByteArray& frame) {
        return !frame.isEmpty() && at + frame.size() <= n
            && std::memcmp(p + at, frame.constData(), static_cast<size_t>(frame.size())) == 0;
    };
    int at = 0;
    while (at < n) {
        if (p[at] == 0x00) {
            ++at;
        } else if (startsWith(at, FReadRequest)) {
            at += static_cast<int>(FReadRequest.size());
        } else if (startsWith(at, FLastWrite)) {
            at += static_cast<int>(FLastWrite.size());
        } else if (at + 8 <= n && (p[at + 1] == WriteSingle || p[at + 1] == WriteMultiple) && CrcHolds(p + at, 8)) {
            at += 8; // a write's answer
        } else if (at + ExceptionLength <= n && (p[at + 1] & ExceptionBit) && (p[at + 1] & 0x7F) != ReadHolding
            && CrcHolds(p + at, ExceptionLength)) {
            at += ExceptionLength; // a write refused
        } else {
            return false;
        }
    }
    return true;
}
