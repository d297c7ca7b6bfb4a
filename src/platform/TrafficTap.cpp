/*
 * Holds the one sink and the batching state in globals. Report forwards to the sink at once,
 * except for received bytes while a TReadBatch lives; those are appended and delivered when the
 * outermost batch ends.
 */
#include "platform/TrafficTap.h"

#include <utility>

namespace {
ITrafficSink* GSink = nullptr;
int GBatchDepth = 0;
QString GBatchSource;
QByteArray GBatch;
} // namespace

void TrafficTap::SetSink(ITrafficSink* sink)
{
    GSink = sink;
}

ITrafficSink* TrafficTap::Sink()
{
    return GSink;
}

void TrafficTap::Report(TTrafficKind kind, const QString& source, const void* data, int count)
{
    if (!GSink)
        return;
    if (GBatchDepth > 0 && kind == TTrafficKind::Received) {
        // Only the last source is kept, so bytes batched from several sources are reported under
        // the last one.
        GBatchSource = source;
        GBatch.append(static_cast<const char*>(data), count);
        return;
    }
    GSink->OnTraffic(kind, source, static_cast<const uint8_t*>(data), count);
}

TrafficTap::TReadBatch::TReadBatch()
{
    ++GBatchDepth;
}

TrafficTap::TReadBatch::~TReadBatch()
{
    // Inner batches ending deliver nothing; only the outermost one does.
    if (--GBatchDepth > 0 || GBatch.isEmpty())
        return;
    const QByteArray bytes = std::exchange(GBatch, QByteArray());
    if (GSink)
        GSink->OnTraffic(TTrafficKind::Received, GBatchSource, reinterpret_cast<const uint8_t*>(bytes.constData()),
            static_cast<int>(bytes.size()));
}
