#pragma once
// One listener for everything that goes over a serial line: frames written and bytes
// read by any port component (the main link and the firmware window's), and the
// requests the counters give up on. With no listener installed a report costs one
// pointer test, so the ports report unconditionally.

#include <QString>
#include <cstdint>

enum class TTrafficKind : uint8_t { Sent, Received, Timeout };

class ITrafficSink
{
public:
    virtual ~ITrafficSink() = default;
    // data and count describe the bytes of Sent and Received; a Timeout has none. The
    // bytes are valid only during the call.
    virtual void OnTraffic(TTrafficKind kind, const QString& source, const uint8_t* data, int count) = 0;
};

namespace TrafficTap {
// The listener in use (not owned); nullptr removes it.
void SetSink(ITrafficSink* sink);
ITrafficSink* Sink();

inline void Report(TTrafficKind kind, const QString& source, const void* data, int count)
{
    if (ITrafficSink* sink = Sink())
        sink->OnTraffic(kind, source, static_cast<const uint8_t*>(data), count);
}
} // namespace TrafficTap
