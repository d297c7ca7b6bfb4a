#pragma once
// Base of the Modbus RTU master: one serial port (not owned), transmit and receive
// frame buffers, the CRC, the poll timer and the message counters. It knows no
// function codes; TModbusKomunikator fills the transmit buffer and drives the timer.

#include "platform/AfComPort.h"
#include "comm/Pocitadlo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;

struct TFrameBuffer
{
    static constexpr int Capacity = 251;
    uint8_t Data[Capacity] = {};
    uint8_t Len = 0;
};

class TKomunikator : public QObject
{
public:
    explicit TKomunikator(TAfComPort* port, QObject* parent = nullptr);
    ~TKomunikator() override;

    virtual void TimerTick() = 0;
    virtual void DataReceived(QObject* sender, int count) = 0;
    virtual void Send();
    virtual void Open(const QString& portName);
    virtual void Close();

    void SetOnCounters(std::function<void(const TCounterValues&)> onChange);
    bool IsActive() const;
    bool Receive();
    void AppendCrc();
    bool CheckCrc() const;
    qint32 GetBaudRate() const;

    TAfComPort* Port() const { return FPort; }
    TPocitadlo& Counters() { return FCounters; }
    const TPocitadlo& Counters() const { return FCounters; }
    QTimer* Timer() const { return FTimer; }
    // The poll timer's switch: used by long operations that pause polling.
    void SetTimerEnabled(bool enabled);
    bool TimerEnabled() const;

    // Runs each timer tick and each data notification of the port; the program installs
    // one that hands a failure there (a write or read error on the port) to its
    // application-wide error handler, as neither may unwind through the event loop.
    void SetTickGuard(std::function<void(const std::function<void()>&)> guard) { FTickGuard = std::move(guard); }

    TFrameBuffer FTx;
    TFrameBuffer FRx;
    std::function<void(const TFrameBuffer&)> FOnSent;
    std::function<void(const TFrameBuffer&)> FOnReceived;

protected:
    void Guarded(const std::function<void()>& action);

    // Polling runs from Open to Close unless it was paused with SetTimerEnabled(false);
    // tests that tick by hand stop only the timer and keep polling on.
    bool FPolling = false;
    // Belongs to the window that created us and may go before we do (sibling
    // children are deleted in creation order), so the pointer must notice that.
    QPointer<TAfComPort> FPort;
    TPocitadlo FCounters;
    QTimer* FTimer; // child of this, created disabled
    std::function<void(const std::function<void()>&)> FTickGuard;
};
