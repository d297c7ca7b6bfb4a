#pragma once
// The traffic monitor's memory: the last entries that went over the lines, kept raw
// (time, source, direction, bytes). Nothing is decoded or formatted here, so keeping
// the log while no window shows it costs a copy of each frame.

#include "platform/TrafficTap.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

struct TTrafficEntry
{
    qint64 TimeMs = 0; // milliseconds since the epoch
    TTrafficKind Kind = TTrafficKind::Sent;
    QString Source; // the port as the user chose it ("COM3", "ttyUSB0", a path)
    QByteArray Bytes; // empty for a timeout
    QByteArray Request; // the frame last sent on the same source, to read a reply against
};

class TTrafficLog : public ITrafficSink
{
public:
    static constexpr int DefaultLimit = 10000;

    explicit TTrafficLog(int limit = DefaultLimit);

    void OnTraffic(TTrafficKind kind, const QString& source, const uint8_t* data, int count) override;

    // While paused nothing is recorded.
    void SetPaused(bool paused) { FPaused = paused; }
    bool Paused() const { return FPaused; }
    void Clear();

    int Count() const { return static_cast<int>(FEntries.size()); }
    const TTrafficEntry& At(int i) const { return FEntries[static_cast<size_t>(i)]; }
    int Limit() const { return FLimit; }

    // Entries are numbered from the first ever recorded; the oldest kept entry has number
    // FirstSeq() and the next one to come EndSeq(). Readers that show the log compare
    // these with what they have shown; ChangedFrom() is the lowest number rewritten in
    // place since the last MarkSeen() (a timeout slotted before the request that found it).
    quint64 FirstSeq() const { return FEndSeq - FEntries.size(); }
    quint64 EndSeq() const { return FEndSeq; }
    quint64 ChangedFrom() const { return FChangedFrom; }
    void MarkSeen() { FChangedFrom = UINT64_MAX; }

    // The clock, replaceable for tests.
    std::function<qint64()> Clock;
    // Called after each entry recorded.
    std::function<void()> OnChanged;

private:
    void Push(TTrafficEntry entry);

    int FLimit;
    bool FPaused = false;
    std::deque<TTrafficEntry> FEntries;
    quint64 FEndSeq = 0;
    quint64 FChangedFrom = UINT64_MAX;
    QString FLastSource;
    QByteArray FLastRequest;
    bool FLastWasSent = false;
};
