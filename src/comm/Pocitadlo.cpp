/*
 * Counts the link's requests, valid replies and errors and keeps a timeout flag. CountRequest and
 * CountReply change the counts and then pass a snapshot to FOnChange through Notify. FReplyPending
 * is a public field that this code only ever clears, and it decides both whether a reply is
 * counted and whether a new request marks a timeout.
 */
#include "comm/Pocitadlo.h"

#include "platform/TrafficTap.h"

void TPocitadlo::Reset()
{
    FTxCount = 0;
    FRxCount = 0;
    FErrCount = 0;
    FReplyPending = false;
    FTimeout = false;
}

void TPocitadlo::CountRequest()
{
    // Any counter at CounterLimit resets every counter and flag instead of incrementing. For
    // example, the request after the millionth leaves Tx at 0, and FReplyPending is now false, so
    // no timeout is marked for it.
    if (FTxCount >= CounterLimit)
        Reset();
    else
        ++FTxCount;
    // A request still pending when the next one goes out was never answered.
    if (FReplyPending) {
        FTimeout = true;
        CountError();
        TrafficTap::Report(TTrafficKind::Timeout, QString(), nullptr, 0);
    } else {
        FTimeout = false;
    }
    Notify();
}

void TPocitadlo::CountReply(bool crcOk)
{
    // Replies nobody asked for (a write's echo, a late reply) are not counted.
    if (!FReplyPending)
        return;
    FReplyPending = false;
    FTimeout = false;
    if (crcOk) {
        if (FRxCount >= CounterLimit)
            Reset();
        else
            ++FRxCount;
    } else {
        CountError();
    }
    Notify();
}

void TPocitadlo::CountError()
{
    if (FErrCount >= CounterLimit)
        Reset();
    else
        ++FErrCount;
}

void TPocitadlo::GetValues(TCounterValues& values) const
{
    values.Rx = FRxCount;
    values.Tx = FTxCount;
    values.Err = FErrCount;
    values.Timeout = FTimeout;
}

TCounterValues TPocitadlo::Values() const
{
    TCounterValues v;
    GetValues(v);
    return v;
}

void TPocitadlo::Notify()
{
    if (FOnChange) {
        const TCounterValues v = Values();
        FOnChange(v);
    }
}
