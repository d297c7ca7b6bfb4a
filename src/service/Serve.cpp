/*
 * Joins the poller to the publishers and the log: each gateway's turn reaches the MQTT publisher
 * first, then the log, which gets one line when a gateway starts answering and one when it stops.
 * Start brings up the metrics server, then MQTT, then the poller, and gives up at the first
 * failure. FUp remembers, per slave address, what the log last said.
 */
#include "service/Serve.h"

#include "service/MetricsText.h"

TServe::TServe(const TServeOptions& options, std::function<void(const QString&)> log)
    : FOptions(options)
    , FLog(std::move(log))
    , FPoller(std::make_unique<TServePoller>(options.Link))
{
    FPoller->OnCycle = [this](const TServeGateway& g) { Cycle(g); };
    FPoller->OnDown = [this](const TServeGateway& g) { Down(g); };
    FPoller->OnPortEvent = [this](const QString& text) { FLog(text); };
}

TServe::~TServe()
{
    Stop();
}

bool TServe::Start(QString& error)
{
    if (FOptions.Metrics) {
        FMetrics = std::make_unique<TMetricsServer>([this] { return Metrics(); });
        if (!FMetrics->Listen(FOptions.MetricsHost, FOptions.MetricsPort, error))
            return false;
        FLog(QStringLiteral("metrics on %1").arg(FMetrics->Url()));
    }
    if (FOptions.Mqtt) {
        FMqtt = std::make_unique<TMqttPublisher>(FOptions.MqttOptions, FOptions.Descriptions, FLog);
        if (!FMqtt->Start(FPoller->Gateways(), error))
            return false;
    }
    // The poller starts last, so its first cycle finds every publisher already running.
    return FPoller->Start(error);
}

void TServe::Stop()
{
    if (FPoller)
        FPoller->Stop();
    if (FMqtt)
        FMqtt->Stop();
}

QByteArray TServe::Metrics() const
{
    return MetricsText(FPoller->Gateways(), FOptions.Descriptions);
}

void TServe::Cycle(const TServeGateway& g)
{
    if (FMqtt)
        FMqtt->Cycle(g);
    // The first full cycle, and the first after an outage, are worth a line; the others are not.
    if (FUp[g.Address])
        return;
    FUp[g.Address] = true;
    FLog(QStringLiteral("gateway %1 at address %2 answers").arg(g.Port).arg(g.Address));
}

void TServe::Down(const TServeGateway& g)
{
    if (FMqtt)
        FMqtt->Down(g);
    // Cleared here so that the next full cycle of this address logs that it answers again.
    FUp[g.Address] = false;
    FLog(QStringLiteral("gateway %1 at address %2 does not answer").arg(g.Port).arg(g.Address));
}
