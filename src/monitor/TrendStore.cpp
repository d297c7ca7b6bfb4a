/*
 * Keeps, per channel, parallel time and value vectors plus one summary for each run of 64 samples,
 * and turns them into plot points. AppendBlock gives every channel block of a poll cycle the time
 * of the cycle's first block, and AppendRecords keeps only temperature channels. Append keeps
 * times non-decreasing, thins a full series and updates the current run's summary.
 * TrendPointsForView reads either the samples or, when many runs fall into one pixel column, the
 * summaries. Thin rebuilds all summaries because it shifts every index.
 */
#include "monitor/TrendStore.h"

#include "gateway/BlockDispatch.h"

#include <algorithm>
#include <cmath>

TTrendStore::TTrendStore(int capacityPerChannel)
    : FCapacity(std::max(capacityPerChannel, 4))
{
}

bool TTrendStore::IsTemperatureFamily(uint8_t family)
{
    return family == 0x10 || family == 0x19 || family == 0x26 || family == 0x28;
}

bool TTrendStore::SampleOf(const TChannelRecord& record, float& value)
{
    if (!IsTemperatureFamily(RomFamily(record.ROMCode)))
        return false;
    // Values[0] is read as signed tenths: a raw 65 436 becomes int16 -100, that is -10.0 °C. Any
    // non-zero ErrorCode gives a gap instead.
    value = record.ErrorCode == 0 ? static_cast<float>(static_cast<int16_t>(record.Values[0]) / 10.0) : Gap;
    return true;
}

void TTrendStore::AppendBlock(qint64 timeMs, uint16_t start, const std::vector<TChannelRecord>& records)
{
    if (BlockKindOf(start) != TBlockKind::Channels) {
        FLastChannelBlock = -1;
        return;
    }
    // A new cycle begins after a block of another kind or at a start not above the previous one:
    // starts 10, 20 and 30 share one time, and a following 10 takes a fresh one.
    if (FLastChannelBlock < 0 || start <= FLastChannelBlock)
        FCycleTimeMs = timeMs;
    FLastChannelBlock = start;
    AppendRecords(FCycleTimeMs, records);
}

void TTrendStore::AppendRecords(qint64 timeMs, const std::vector<TChannelRecord>& records)
{
    for (const TChannelRecord& record : records) {
        float value = 0;
        // Records numbered outside 1..40 are skipped, as are channels without a thermometer.
        if (record.Number >= 1 && record.Number <= Channels && SampleOf(record, value))
            Append(record.Number, timeMs, value);
    }
}

void TTrendStore::Append(int channel, qint64 timeMs, float value)
{
    if (channel < 1 || channel > Channels)
        return;
    TSeries& s = FSeries[static_cast<size_t>(channel - 1)];
    // A clock set back would break the time order the views search in.
    if (!s.Times.empty() && timeMs < s.Times.back())
        timeMs = s.Times.back();
    // Thinning before the push keeps the size within the capacity: a full series of 65 536 samples
    // drops to 49 152 and then takes this sample.
    if (static_cast<int>(s.Times.size()) >= FCapacity)
        Thin(s);
    if (s.Times.capacity() == s.Times.size()) {
        // Grow by doubling, but never past the bound.
        const size_t next = std::min<size_t>(std::max<size_t>(s.Times.size() * 2, 256), static_cast<size_t>(FCapacity));
        s.Times.reserve(next);
        s.Values.reserve(next);
    }
    s.Times.push_back(timeMs);
    s.Values.push_back(value);
    AddToSummary(s, s.Times.size() - 1);
    ++FRevision;
}

void TTrendStore::AddToSummary(TSeries& s, size_t i)
{
    // Run k starts at sample k * 64 and takes that sample's time as First.
    if (i % SummaryRun == 0)
        s.Summaries.push_back(TSummary {s.Times[i], 0, 0, 0, 0, false, false});
    TSummary& r = s.Summaries.back();
    const float v = s.Values[i];
    // A NaN only flags the run; a run holding nothing but gaps keeps HasValue false and is skipped
    // when views look for lows and highs.
    if (std::isnan(v)) {
        r.Gap = true;
        return;
    }
    if (!r.HasValue || v < r.Low) {
        r.Low = v;
        r.LowTime = s.Times[i];
    }
    if (!r.HasValue || v > r.High) {
        r.High = v;
        r.HighTime = s.Times[i];
    }
    r.HasValue = true;
}

void TTrendStore::Thin(TSeries& s)
{
    // Pairs of the older half become one sample at the earlier time, so the history still
    // starts where it started: the mean of the two values, or a gap when either was one,
    // so that a drop-out stays visible however old it is.
    const size_t half = s.Times.size() / 2 & ~size_t(1);
    size_t out = 0;
    for (size_t i = 0; i < half; i += 2) {
        const float a = s.Values[i];
        const float b = s.Values[i + 1];
        s.Times[out] = s.Times[i];
        s.Values[out] = std::isnan(a) || std::isnan(b) ? Gap : (a + b) / 2;
        ++out;
    }
    // Erasing the rest of the older half moves the untouched newer half down behind the merged
    // pairs.
    s.Times.erase(
        s.Times.begin() + static_cast<std::ptrdiff_t>(out), s.Times.begin() + static_cast<std::ptrdiff_t>(half));
    s.Values.erase(
        s.Values.begin() + static_cast<std::ptrdiff_t>(out), s.Values.begin() + static_cast<std::ptrdiff_t>(half));
    // The indices moved: the runs are summed up afresh (once every quarter of the capacity).
    s.Summaries.clear();
    for (size_t i = 0; i < s.Times.size(); ++i)
        AddToSummary(s, i);
}

bool TTrendStore::BeginConnection(const QString& port, int slaveAddress)
{
    const bool other = port != FPort || slaveAddress != FSlaveAddress;
    FPort = port;
    FSlaveAddress = slaveAddress;
    // The blocks after a reconnection belong to a cycle of their own.
    FLastChannelBlock = -1;
    if (other)
        Clear();
    return other;
}

void TTrendStore::Clear()
{
    for (TSeries& s : FSeries) {
        // Give the memory back: a long history can hold tens of megabytes.
        std::vector<qint64>().swap(s.Times);
        std::vector<float>().swap(s.Values);
        std::vector<TSummary>().swap(s.Summaries);
    }
    ++FRevision;
}

int TTrendStore::Count(int channel) const
{
    if (channel < 1 || channel > Channels)
        return 0;
    return static_cast<int>(Series(channel).Times.size());
}

int TTrendStore::LowerBound(int channel, qint64 timeMs) const
{
    const std::vector<qint64>& t = Series(channel).Times;
    // Callers must pass a channel in 1..40, since this indexes the series directly, unlike Count.
    // The binary search relies on Append keeping times sorted.
    return static_cast<int>(std::lower_bound(t.begin(), t.end(), timeMs) - t.begin());
}

bool TTrendStore::TimeSpan(qint64& first, qint64& last) const
{
    bool any = false;
    for (const TSeries& s : FSeries) {
        if (s.Times.empty())
            continue;
        // first and last are written only when some channel has samples; on false they keep
        // whatever the caller passed in.
        first = any ? std::min(first, s.Times.front()) : s.Times.front();
        last = any ? std::max(last, s.Times.back()) : s.Times.back();
        any = true;
    }
    return any;
}

size_t TTrendStore::MemoryBytes() const
{
    size_t bytes = 0;
    for (const TSeries& s : FSeries)
        bytes += s.Times.capacity() * sizeof(qint64) + s.Values.capacity() * sizeof(float)
            + s.Summaries.capacity() * sizeof(TSummary);
    return bytes;
}

void TrendPointsForView(
    const TTrendStore& store, int channel, qint64 fromMs, qint64 toMs, int columns, std::vector<TTrendPoint>& out)
{
    out.clear();
    const int count = store.Count(channel);
    if (count == 0 || toMs < fromMs)
        return;
    const qint64* times = store.Times(channel);
    const float* values = store.Values(channel);
    // One sample before fromMs and one after toMs are included, the second through LowerBound(toMs
    // + 1) clamped to the last index, so the line reaches both edges.
    const int first = std::max(store.LowerBound(channel, fromMs) - 1, 0);
    const int last = std::min(store.LowerBound(channel, toMs + 1), count - 1); // inclusive
    if (last < first)
        return;
    const auto push = [&](int i) {
        out.push_back(TTrendPoint {static_cast<double>(times[i]) / 1000.0, static_cast<double>(values[i])});
    };
    columns = std::max(columns, 1);
    // With at most two samples per column there is nothing to reduce, so every sample in
    // first..last is returned.
    if (last - first + 1 <= 2 * columns) {
        out.reserve(static_cast<size_t>(last - first + 1));
        for (int i = first; i <= last; ++i)
            push(i);
        return;
    }
    out.reserve(static_cast<size_t>(2 * columns + 8));
    const qint64 span = toMs - fromMs + 1;
    const int run = TTrendStore::SummaryRun;
    // For example, 10 000 samples over 100 columns give 100 per column, at least one run of 64, so
    // the summaries are read; 1 000 samples give 10 per column and take the per-sample pass below.
    if ((last - first + 1) / columns >= run) {
        // Many runs a column: the runs' lows, highs and gaps stand for their samples.
        const std::vector<TTrendStore::TSummary>& runs = store.Summaries(channel);
        const int firstRun = first / run;
        const int lastRun = last / run;
        int k = firstRun;
        // The sample before the range is pushed on its own, and the run holding it is skipped when
        // that run starts before fromMs.
        if (times[first] < fromMs) {
            push(first);
            if (runs[static_cast<size_t>(k)].First < fromMs)
                ++k;
        }
        for (int column = 0; column < columns && k <= lastRun && runs[static_cast<size_t>(k)].First <= toMs; ++column) {
            // Boundaries split [fromMs, toMs] evenly: 0 to 999 over 4 columns gives 250, 500, 750
            // and 1000. A column in which no run starts is passed over.
            const qint64 boundary = fromMs + span * (column + 1) / columns;
            if (runs[static_cast<size_t>(k)].First >= boundary)
                continue;
            const qint64 columnStart = runs[static_cast<size_t>(k)].First;
            const TTrendStore::TSummary* lo = nullptr;
            const TTrendStore::TSummary* hi = nullptr;
            bool gap = false;
            for (; k <= lastRun && runs[static_cast<size_t>(k)].First < boundary; ++k) {
                const TTrendStore::TSummary& r = runs[static_cast<size_t>(k)];
                gap = gap || r.Gap;
                if (!r.HasValue)
                    continue;
                if (!lo || r.Low < lo->Low)
                    lo = &r;
                if (!hi || r.High > hi->High)
                    hi = &r;
            }
            if (lo) {
                TTrendPoint a {static_cast<double>(lo->LowTime) / 1000.0, static_cast<double>(lo->Low)};
                TTrendPoint b {static_cast<double>(hi->HighTime) / 1000.0, static_cast<double>(hi->High)};
                // Low and high are pushed in time order, and only once when they are the same
                // point.
                if (b.Key < a.Key)
                    std::swap(a, b);
                out.push_back(a);
                if (b.Key != a.Key || b.Value != a.Value)
                    out.push_back(b);
            }
            if (gap) {
                const double key = static_cast<double>(columnStart) / 1000.0;
                // The gap point sits at the column's first time but never before the last key
                // pushed, so keys never decrease.
                out.push_back(TTrendPoint {std::max(key, out.empty() ? key : out.back().Key), std::nan("")});
            }
        }
        // last is pushed only when it is the sample beyond toMs: either samples follow it, so it
        // came from LowerBound(toMs + 1), or it lies past toMs itself; otherwise the runs already
        // covered it.
        if (last + 1 < count || times[last] > toMs)
            push(last);
        return;
    }
    // The samples before the range and after it stand alone; in between, one pass walks
    // the columns by their boundary times. This runs for every curve at every redraw.
    int i = first;
    if (times[i] < fromMs)
        push(i++);
    for (int column = 0; column < columns && i <= last && times[i] <= toMs; ++column) {
        const qint64 boundary = fromMs + span * (column + 1) / columns;
        if (times[i] >= boundary)
            continue;
        const qint64 columnStart = times[i];
        int lo = -1, hi = -1;
        bool gap = false;
        for (; i <= last && times[i] < boundary; ++i) {
            const float v = values[i];
            // v != v is true only for NaN, the gap marker.
            if (v != v) {
                gap = true;
                continue;
            }
            if (lo < 0 || v < values[lo])
                lo = i;
            if (hi < 0 || v > values[hi])
                hi = i;
        }
        if (lo >= 0) {
            // Lowest and highest are pushed in index order, which is time order.
            push(std::min(lo, hi));
            if (hi != lo)
                push(std::max(lo, hi));
        }
        if (gap) {
            // A gap point after the column's values keeps the drop-out visible.
            const double key = static_cast<double>(columnStart) / 1000.0;
            out.push_back(TTrendPoint {std::max(key, out.empty() ? key : out.back().Key), std::nan("")});
        }
    }
    // Samples left after the column loop are pushed one by one, including the one beyond toMs.
    for (; i <= last; ++i)
        push(i);
}
