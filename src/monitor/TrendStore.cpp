#include "TrendStore.h"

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
    value = record.ErrorCode == 0 ? static_cast<float>(static_cast<int16_t>(record.Values[0]) / 10.0) : Gap;
    return true;
}

void TTrendStore::AppendRecords(qint64 timeMs, const std::vector<TChannelRecord>& records)
{
    for (const TChannelRecord& record : records) {
        float value = 0;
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
    ++FRevision;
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
    s.Times.erase(
        s.Times.begin() + static_cast<std::ptrdiff_t>(out), s.Times.begin() + static_cast<std::ptrdiff_t>(half));
    s.Values.erase(
        s.Values.begin() + static_cast<std::ptrdiff_t>(out), s.Values.begin() + static_cast<std::ptrdiff_t>(half));
}

bool TTrendStore::BeginConnection(const QString& port, int slaveAddress)
{
    const bool other = port != FPort || slaveAddress != FSlaveAddress;
    FPort = port;
    FSlaveAddress = slaveAddress;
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
    return static_cast<int>(std::lower_bound(t.begin(), t.end(), timeMs) - t.begin());
}

bool TTrendStore::TimeSpan(qint64& first, qint64& last) const
{
    bool any = false;
    for (const TSeries& s : FSeries) {
        if (s.Times.empty())
            continue;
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
        bytes += s.Times.capacity() * sizeof(qint64) + s.Values.capacity() * sizeof(float);
    return bytes;
}

void TrendPointsForView(
    const TTrendStore& store, int channel, qint64 fromMs, qint64 toMs, int columns, std::vector<TTrendPoint>& out)
{
    out.clear();
    const int count = store.Count(channel);
    if (count == 0 || toMs < fromMs)
        return;
    const int first = std::max(store.LowerBound(channel, fromMs) - 1, 0);
    const int last = std::min(store.LowerBound(channel, toMs + 1), count - 1); // inclusive
    if (last < first)
        return;
    const auto point = [&](int i) {
        return TTrendPoint {
            static_cast<double>(store.Time(channel, i)) / 1000.0, static_cast<double>(store.Value(channel, i))};
    };
    columns = std::max(columns, 1);
    if (last - first + 1 <= 2 * columns) {
        out.reserve(static_cast<size_t>(last - first + 1));
        for (int i = first; i <= last; ++i)
            out.push_back(point(i));
        return;
    }
    out.reserve(static_cast<size_t>(2 * columns + 8));
    const double span = static_cast<double>(toMs - fromMs) + 1;
    int i = first;
    while (i <= last) {
        const qint64 t = store.Time(channel, i);
        const int column = t < fromMs ? -1 : t > toMs ? columns : static_cast<int>((t - fromMs) * columns / span);
        int lo = -1, hi = -1;
        bool gap = false;
        for (; i <= last; ++i) {
            const qint64 ti = store.Time(channel, i);
            const int ci = ti < fromMs ? -1 : ti > toMs ? columns : static_cast<int>((ti - fromMs) * columns / span);
            if (ci != column)
                break;
            const float v = store.Value(channel, i);
            if (std::isnan(v)) {
                gap = true;
                continue;
            }
            if (lo < 0 || v < store.Value(channel, lo))
                lo = i;
            if (hi < 0 || v > store.Value(channel, hi))
                hi = i;
        }
        if (lo >= 0 && hi >= 0) {
            out.push_back(point(std::min(lo, hi)));
            if (hi != lo)
                out.push_back(point(std::max(lo, hi)));
        }
        if (gap) {
            // A gap point between the column's values keeps the drop-out visible.
            const double key = static_cast<double>(t) / 1000.0;
            out.push_back(TTrendPoint {std::max(key, out.empty() ? key : out.back().Key), std::nan("")});
        }
    }
}
