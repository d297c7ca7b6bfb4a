#pragma once
// Faults a test wants the simulated gateway to commit on its replies, deterministic
// under a seed: drop a reply, corrupt its CRC, split it in two with a pause, put noise
// in front of it, delay it, echo the request before it as some RS485 adapters do, put
// the 0x00 of a transceiver turning round in front of it, answer with another slave's
// address or another function code (CRC made right), or refuse the request with an
// exception. Each reply gets at most one fault; every fault committed is counted.

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

enum class TFault : uint8_t {
    None,
    Drop,
    BadCrc,
    Split,
    Noise,
    Delay,
    Echo,
    LeadingZero,
    WrongAddress,
    WrongFunction,
    Exception
};

struct TFaultRates
{
    // Probabilities per reply; their sum must not exceed 1.
    double Drop = 0;
    double BadCrc = 0;
    double Split = 0;
    double Noise = 0;
    double Delay = 0;
    double Echo = 0;
    double LeadingZero = 0;
    double WrongAddress = 0;
    double WrongFunction = 0;
    double Exception = 0;

    double Sum() const
    {
        return Drop + BadCrc + Split + Noise + Delay + Echo + LeadingZero + WrongAddress + WrongFunction + Exception;
    }
};

struct TFaultCounts
{
    int Replies = 0; // replies the faults were chosen for, faulty or not
    int Dropped = 0;
    int BadCrc = 0;
    int Split = 0;
    int Noise = 0;
    int Delayed = 0;
    int Echoed = 0;
    int LeadingZero = 0;
    int WrongAddress = 0;
    int WrongFunction = 0;
    int Exception = 0;

    int Total() const
    {
        return Dropped + BadCrc + Split + Noise + Delayed + Echoed + LeadingZero + WrongAddress + WrongFunction
            + Exception;
    }
    // The faults a master must count as failed requests; the others only disturb the line.
    int Failing() const { return Dropped + BadCrc + WrongAddress + WrongFunction + Exception; }
};

// One piece of output: bytes to send delayMs after the piece before it.
struct TOutChunk
{
    int DelayMs = 0;
    QByteArray Bytes;
};

class TFaultInjector
{
public:
    explicit TFaultInjector(uint32_t seed = 1) { SetSeed(seed); }

    void SetSeed(uint32_t seed) { FRng.seed(seed); }
    void SetRates(const TFaultRates& rates) { FRates = rates; }
    const TFaultRates& Rates() const { return FRates; }
    // Faults only replies to this function code (0: every reply).
    void SetFunctionFilter(uint8_t function) { FFunction = function; }

    int SplitDelayMs = 5;
    int DelayMs = 50;
    int MaxNoiseBytes = 8;

    // The next replies get these faults, in order, before the rates apply again.
    void Queue(TFault fault) { FQueued.push_back(fault); }
    void ClearQueue() { FQueued.clear(); }

    // What to send for a reply: nothing, the reply, or the reply with its fault.
    std::vector<TOutChunk> Apply(const QByteArray& request, const QByteArray& reply);

    const TFaultCounts& Counts() const { return FCounts; }
    void ResetCounts() { FCounts = {}; }
    TFault LastFault() const { return FLast; }

private:
    TFault Choose();

    std::mt19937 FRng;
    TFaultRates FRates;
    uint8_t FFunction = 0;
    std::deque<TFault> FQueued;
    TFaultCounts FCounts;
    TFault FLast = TFault::None;
};
