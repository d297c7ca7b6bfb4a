#pragma once
// The gateways as Prometheus metrics, text exposition format 0.0.4. A channel that is
// not ok, and every channel of a gateway that does not answer, has no temperature
// sample at all: a made-up 0 would look like a real reading to a graph or an alert,
// while a missing one goes stale where it belongs.

#include "service/ServeGateway.h"

#include <QByteArray>
#include <QString>
#include <vector>

inline constexpr char MetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A label's value with backslash, double quote and line feed escaped.
QString MetricsLabelValue(const QString& text);

QByteArray MetricsText(const std::vector<TServeGateway>& gateways, const TDescriptions& descriptions);
