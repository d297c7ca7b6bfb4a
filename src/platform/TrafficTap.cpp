#include "TrafficTap.h"

namespace {
ITrafficSink* GSink = nullptr;
}

void TrafficTap::SetSink(ITrafficSink* sink)
{
    GSink = sink;
}

ITrafficSink* TrafficTap::Sink()
{
    return GSink;
}
