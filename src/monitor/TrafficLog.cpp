#include "monitor/TrafficLog.h"

#include <QDateTime>

namespace {
// The counters give up on a request in the same call that sends the next one; a send
// older than this cannot be that one (the port was closed meanwhile, say).
constexpr qint64 SameSendMs = 100;
} // namespace

TTrafficLog::TTrafficLog(int limit)
    : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , FLimit(limit > 0 ? limit : DefaultLimit)
{
}

void TTrafficLog::OnTraffic(TTrafficKind kind, const QString& source, const uint8_t* data, int count)
{
    if (FPaused)
        return;
    TTrafficEntry entry;
    entry.TimeMs = Clock();
    entry.Kind = kind;
    entry.Source = source;
    if (data && count > 0)
        entry.Bytes = QByteArray(reinterpret_cast<const char*>(data), count);

    switch (kind) {
    case TTrafficKind::Sent:
        FLastSource = source;
        FLastRequest = entry.Bytes;
        entry.Request = entry.Bytes;
        Push(std::move(entry));
        FLastWasSent = true;
        return;
    case TTrafficKind::Received:
        if (source == FLastSource)
            entry.Request = FLastRequest;
        Push(std::move(entry));
        FLastWasSent = false;
        return;
    case TTrafficKind::Timeout:
        break;
    }

    // Without a source the report is the counters', made while the next request goes out:
    // the silent request is the one before it, and the timeout goes between them, where a
    // reader looks for it. A port that names itself reports before it sends again.
    const bool fromCounters = source.isEmpty();
    if (fromCounters)
        entry.Source = FLastSource;
    if (fromCounters && FLastWasSent && !FEntries.empty() && entry.TimeMs - FEntries.back().TimeMs <= SameSendMs) {
        TTrafficEntry sent = std::move(FEntries.back());
        entry.TimeMs = sent.TimeMs;
        FEntries.back() = std::move(entry);
        FChangedFrom = std::min(FChangedFrom, FEndSeq - 1);
        Push(std::move(sent));
        FLastWasSent = true;
        return;
    }
    Push(std::move(entry));
    FLastWasSent = false;
}

void TTrafficLog::Push(TTrafficEntry entry)
{
    FEntries.push_back(std::move(entry));
    ++FEndSeq;
    while (FEntries.size() > static_cast<size_t>(FLimit))
        FEntries.pop_front();
    if (OnChanged)
        OnChanged();
}

void TTrafficLog::Clear()
{
    FEntries.clear();
    FLastWasSent = false;
    FChangedFrom = UINT64_MAX;
}
