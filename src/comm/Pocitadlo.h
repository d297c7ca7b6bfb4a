#pragma once
// Message counters of the link: read requests sent, valid replies, failed requests,
// and whether the previous counted request went unanswered.

#include <cstdint>
#include <functional>

struct TCounterValues
{
    int32_t Rx = 0;
    int32_t Tx = 0;
    int32_t Err = 0;
    bool Timeout = false;
};

class TPocitadlo
{
public:
    static constexpr int32_t CounterLimit = 1000000;

    TPocitadlo() { Reset(); }

    void Reset();
    void CountRequest();
    void CountReply(bool crcOk);
    void CountError();
    void GetValues(TCounterValues& values) const;
    TCounterValues Values() const;
    bool IsTimeout() const { return FTimeout; }

    int32_t FTxCount = 0;
    int32_t FRxCount = 0;
    int32_t FErrCount = 0;
    bool FReplyPending = false;
    bool FTimeout = false;
    std::function<void(const TCounterValues&)> FOnChange;

private:
    void Notify();
};
