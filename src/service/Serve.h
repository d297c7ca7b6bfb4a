#pragma once
// `linkora-cli serve` without its command line: the poller on the bus and the
// publishers (Prometheus metrics, MQTT) fed after each gateway's turn. Runs until the event loop ends.

#include "service/MetricsServer.h"
#include "service/MqttPublisher.h"
#include "service/ServeGateway.h"
#include "service/ServePoller.h"

#include <QHostAddress>
#include <QString>
#include <functional>
#include <map>
#include <memory>

struct TServeOptions
{
    TServeLink Link;
    TDescriptions Descriptions;
    bool Metrics = false;
    QHostAddress MetricsHost {QHostAddress::LocalHost};
    quint16 MetricsPort = 0;
    bool Mqtt = false;
    TMqttOptions MqttOptions;
};

class TServe
{
public:
    // log receives one line per event worth a line in the journal.
    TServe(const TServeOptions& options, std::function<void(const QString&)> log);
    ~TServe();
    TServe(const TServe&) = delete;
    TServe& operator=(const TServe&) = delete;

    // Starts the publishers, then the polling; false with the reason in error.
    bool Start(QString& error);
    void Stop();

    const std::vector<TServeGateway>& Gateways() const { return FPoller->Gateways(); }
    QByteArray Metrics() const;
    const TMetricsServer* MetricsServer() const { return FMetrics.get(); }

private:
    void Cycle(const TServeGateway& g);
    void Down(const TServeGateway& g);

    TServeOptions FOptions;
    std::function<void(const QString&)> FLog;
    std::unique_ptr<TServePoller> FPoller;
    std::unique_ptr<TMetricsServer> FMetrics;
    std::unique_ptr<TMqttPublisher> FMqtt;
    std::map<uint8_t, bool> FUp; // as last told in the log
};
