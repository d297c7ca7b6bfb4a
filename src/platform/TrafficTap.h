#pragma once
// One listener for everything that goes over a serial line: frames written and bytes
// read by any port component (the main link and the firmware window's), and the
// requests the counters give up on. With no listener installed a report costs one
// pointer test, so the ports report unconditionally.

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TTrafficKind : uint8_t { Sent, Received, Timeout };

class ITrafficSink
{
public:
    virtual ~ITrafficSink() = default;
    // source is the port as the user chose it ("COM3", "ttyUSB0", a path), not the
    // component's name, which only the error texts carry. data and count describe the
    // bytes of Sent and Received; a Timeout has none. The
    // bytes are valid only during the call. The message counters report a Timeout without
    // a source, in the call that sends the request after the silent one; a link that
    // tells its own timeouts names its port and reports before sending again.
    virtual void OnTraffic(TTrafficKind kind, const QString& source, const uint8_t* data, int count) = 0;
};

namespace TrafficTap {
// The listener in use (not owned); nullptr removes it.
void SetSink(ITrafficSink* sink);
ITrafficSink* Sink();

void Report(TTrafficKind kind, const QString& source, const void* data, int count);

// While one lives, the bytes read are gathered and reported as one piece when it goes:
// for a reader that takes a reply from its port a byte at a time.
class TReadBatch
{
public:
    TReadBatch();
    ~TReadBatch();
    TReadBatch(const TReadBatch&) = delete;
    TReadBatch& operator=(const TReadBatch&) = delete;
};
} // namespace TrafficTap
