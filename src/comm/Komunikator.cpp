#include "comm/Komunikator.h"

#include "platform/AfComPort.h"
#include "comm/Crc.h"

#include <QTimer>

TKomunikator::TKomunikator(TAfComPort* port, QObject* parent)
    : QObject(parent)
    , FPort(port)
    , FTimer(new QTimer(this))
{
    FTimer->setSingleShot(false);
    // A coarse timer may fire up to 5 % early: 325 ms instead of 333, a pause of 950 ms.
    FTimer->setTimerType(Qt::PreciseTimer);
    // Virtual dispatch at call time, so the overrides of derived classes are reached.
    connect(FTimer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTick(); }); });
    if (FPort) {
        connect(FPort, &TAfComPort::DataRecv, this,
            [this](QObject* sender, int count) { Guarded([&] { DataReceived(sender, count); }); });
    }
}

TKomunikator::~TKomunikator() = default;

void TKomunikator::Guarded(const std::function<void()>& action)
{
    if (FTickGuard)
        FTickGuard(action);
    else
        action();
}

void TKomunikator::SetOnCounters(std::function<void(const TCounterValues&)> onChange)
{
    FCounters.FOnChange = std::move(onChange);
}

bool TKomunikator::IsActive() const
{
    return FPort && FPort->Active();
}

void TKomunikator::Send()
{
    if (!IsActive())
        return;
    FPort->WriteData(FTx.Data, FTx.Len);
    if (FOnSent)
        FOnSent(FTx);
}

bool TKomunikator::Receive()
{
    if (!IsActive())
        return false;
    const int waiting = FPort->InCount();
    if (waiting <= 0)
        return false;
    // The buffer holds one maximal RTU frame; anything beyond that is line noise
    // or a second frame and is dropped rather than written past the buffer.
    const int take = waiting > TFrameBuffer::Capacity ? TFrameBuffer::Capacity : waiting;
    FPort->ReadData(FRx.Data, take);
    if (waiting > take)
        FPort->PurgeRx();
    FRx.Len = static_cast<uint8_t>(take);
    if (FOnReceived)
        FOnReceived(FRx);
    return true;
}

void TKomunikator::AppendCrc()
{
    // The master's own frames always leave room for the CRC; one that did not would go out
    // without it, and the slave discards it, rather than run past the buffer.
    if (FTx.Len + 2 > TFrameBuffer::Capacity)
        return;
    const TCrcBytes crc = ModbusCrcBytes(FTx.Data, FTx.Len);
    FTx.Data[FTx.Len] = crc.First;
    FTx.Data[FTx.Len + 1] = crc.Second;
    FTx.Len = static_cast<uint8_t>(FTx.Len + 2);
}

bool TKomunikator::CheckCrc() const
{
    return ModbusCrcHolds(FRx.Data, FRx.Len);
}

void TKomunikator::Open(const QString& portName)
{
    if (!FPort)
        throw EAfComPortError(QStringLiteral("No communication port selected."));
    FCounters.Reset();
    FPort->SetPortName(portName);
    FPort->Open();
}

void TKomunikator::Close()
{
    if (FPort)
        FPort->Close();
}

qint32 TKomunikator::GetBaudRate() const
{
    return FPort ? FPort->BaudRate() : 0;
}

void TKomunikator::SetTimerEnabled(bool enabled)
{
    FPolling = enabled;
    if (enabled)
        FTimer->start();
    else
        FTimer->stop();
}

bool TKomunikator::TimerEnabled() const
{
    return FTimer->isActive();
}
