#include "ModbusKomunikator.h"

#include "AfComPort.h"
#include "Dialogs.h"

#include <QTimer>

TModbusKomunikator::TModbusKomunikator(TAfComPort* port, QObject* parent)
    : TKomunikator(port, parent)
{
    FTimer->setInterval(500);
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

void TModbusKomunikator::GetReplyWords(uint16_t (&words)[100]) const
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
    FTx.Data[0] = FSlaveAddress;
    FTx.Data[1] = 0x10;
    FTx.Data[2] = static_cast<uint8_t>(address >> 8);
    FTx.Data[3] = static_cast<uint8_t>(address & 0xFF);
    FTx.Data[4] = 0x00;
    FTx.Data[5] = static_cast<uint8_t>(n);
    FTx.Data[6] = static_cast<uint8_t>(2 * n);
    for (int i = 0; i < n; ++i) {
        FTx.Data[7 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
        FTx.Data[8 + 2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
    }
    FTx.Len = static_cast<uint8_t>(7 + 2 * n);
    AppendCrc();
    SendFrame(false);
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
    FBlockIndex = 3;
    FTimer->start();
}

void TModbusKomunikator::Close()
{
    TKomunikator::Close();
    FTimer->stop();
}

void TModbusKomunikator::TimerTick()
{
    if (!FWriteQueue.isEmpty()) {
        FState = msWrite;
        SetTimerInterval(WriteIntervalMs);
    }

    switch (FState) {
    case msPoll: {
        const int waiting = IsActive() ? FPort->InCount() : 0;
        if (FAwaitingReply && waiting == 0) {
            FState = msPause;
            SetTimerInterval(PauseIntervalMs);
            FAwaitingReply = false;
            return;
        }
        if (waiting > 0 && waiting < FReplyLength) {
            Receive();
            FCounters.FReplyPending = false;
        }
        if (!FCounters.IsTimeout()) {
            ++FBlockIndex;
            if (FBlockIndex >= BlockStart.size())
                FBlockIndex = 0;
        }
        SendReadRequest(BlockStart[FBlockIndex]);
        FRequestedBlock = FBlockIndex;
        FAwaitingReply = true;
        break;
    }
    case msWrite: {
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
        break;
    }
}

void TModbusKomunikator::DataReceived(QObject* /*sender*/, int count)
{
    FAwaitingReply = false;
    if (count < FReplyLength)
        return;
    // The count is the port's word at notification time; the check runs on what was
    // really read, so a stale count can never pass an old or partial buffer off as a block.
    if (!Receive() || FRx.Len < FReplyLength)
        return;
    const bool ok = CheckCrc();
    FCounters.CountReply(ok);
    if (ok && FOnBlock)
        FOnBlock();
}
