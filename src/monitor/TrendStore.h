#pragma once
// The temperatures of the 40 channels as they were polled, for the trend window. Every
// channel block read adds one sample per temperature channel; a channel in error adds
// a gap. The samples of one poll cycle share the time of the cycle's first block, so
// that the channels of all four blocks line up in time. Memory is bounded per channel:
// when a channel is full its older half is thinned to every second sample, so old data
// grows coarser and the newest is always kept whole.

#include "gateway/ChannelRecord.h"

#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

class TTrendStore
{
public:
    static constexpr int Channels = 40;
    // 24 h at the fastest polling (a channel block every 7 × 300 ms) need 41 143 samples
    // a channel; 65 536 hold 38 h of those before any thinning, in 31 MB for 40 channels.
    static constexpr int DefaultCapacity = 65536;
    static constexpr float Gap = std::numeric_limits<float>::quiet_NaN();

    explicit TTrendStore(int capacityPerChannel = DefaultCapacity);

    // Family codes whose Value1 is a temperature in signed tenths of a degree.
    static bool IsTemperatureFamily(uint8_t family);
    // The sample a record gives: its temperature in °C, Gap for a channel in error, or
    // false when the channel holds no thermometer (free, another family).
    static bool SampleOf(const TChannelRecord& record, float& value);

    // A register block read at timeMs, with its channel records (none for a block of
    // another kind). A poll cycle's channel blocks come one after another in address
    // order; a block of another kind between them, or a channel block at or below the
    // last one (a read out of turn), begins the next cycle.
    void AppendBlock(qint64 timeMs, uint16_t start, const std::vector<TChannelRecord>& records);
    // One channel block's records, all taken at timeMs.
    void AppendRecords(qint64 timeMs, const std::vector<TChannelRecord>& records);
    // channel = sequence number 1..40; value Gap for a gap. Times must not go backwards.
    void Append(int channel, qint64 timeMs, float value);

    // A connection opened: the history belongs to one gateway, so another port or slave
    // address starts it afresh. True when that cleared it.
    bool BeginConnection(const QString& port, int slaveAddress);
    void Clear();

    int Count(int channel) const;
    qint64 Time(int channel, int i) const { return Series(channel).Times[static_cast<size_t>(i)]; }
    float Value(int channel, int i) const { return Series(channel).Values[static_cast<size_t>(i)]; }
    const qint64* Times(int channel) const { return Series(channel).Times.data(); }
    const float* Values(int channel) const { return Series(channel).Values.data(); }
    // First index with a time at or after timeMs (Count when none).
    int LowerBound(int channel, qint64 timeMs) const;
    // Span of all samples; false when there are none.
    bool TimeSpan(qint64& first, qint64& last) const;
    // Bytes held by the samples (the containers' capacity, not their use).
    size_t MemoryBytes() const;
    int Capacity() const { return FCapacity; }
    // Counts appended samples; a window redraws when it changed.
    quint64 Revision() const { return FRevision; }

    // Every SummaryRun consecutive samples of a channel summed up: where a view puts many
    // runs into one pixel column it reads these instead of the samples.
    static constexpr int SummaryRun = 64;
    struct TSummary
    {
        qint64 First = 0; // time of the run's first sample
        qint64 LowTime = 0;
        qint64 HighTime = 0;
        float Low = 0;
        float High = 0;
        bool HasValue = false;
        bool Gap = false;
    };
    const std::vector<TSummary>& Summaries(int channel) const { return Series(channel).Summaries; }

private:
    struct TSeries
    {
        std::vector<qint64> Times;
        std::vector<float> Values;
        std::vector<TSummary> Summaries; // run k covers samples k * SummaryRun onwards
    };
    static void AddToSummary(TSeries& s, size_t i);
    const TSeries& Series(int channel) const { return FSeries[static_cast<size_t>(channel - 1)]; }
    void Thin(TSeries& s);

    int FCapacity;
    std::array<TSeries, Channels> FSeries;
    QString FPort;
    int FSlaveAddress = -1;
    int FLastChannelBlock = -1; // start of the cycle's last channel block; -1 outside a cycle
    qint64 FCycleTimeMs = 0;
    quint64 FRevision = 0;
};

struct TTrendPoint
{
    double Key = 0; // seconds since the epoch
    double Value = 0; // NaN for a gap
};

// What a plot of one channel over [fromMs, toMs] needs at a width of `columns` pixels:
// all samples when they are few, otherwise per pixel column the lowest and the highest
// in time order, and a gap wherever a column held one. The sample just outside each end
// is included so that the line reaches the edges.
void TrendPointsForView(
    const TTrendStore& store, int channel, qint64 fromMs, qint64 toMs, int columns, std::vector<TTrendPoint>& out);
