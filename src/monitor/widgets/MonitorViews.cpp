#include "monitor/widgets/MonitorViews.h"

#include "gateway/BlockDispatch.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/FormTrends.h"

#include <QDateTime>
#include <QWidget>

namespace {
void Raise(QWidget* w)
{
    w->show();
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->raise();
    w->activateWindow();
}
} // namespace

TMonitorViews::TMonitorViews(QWidget* mainWindow)
    : QObject(mainWindow)
    , FMainWindow(mainWindow)
{
    TrafficTap::SetSink(&FTraffic);
}

TMonitorViews::~TMonitorViews()
{
    // The windows read the store and the log, which go with this object.
    delete FTrendsWindow;
    delete FTrafficWindow;
    if (TrafficTap::Sink() == &FTraffic)
        TrafficTap::SetSink(nullptr);
}

void TMonitorViews::BlockRead(uint16_t start, const TRegisterBlock& words)
{
    // Every block counts: one of another kind ends the channels' poll cycle.
    const bool channels = BlockKindOf(start) == TBlockKind::Channels;
    FTrends.AppendBlock(QDateTime::currentMSecsSinceEpoch(), start,
        channels ? ChannelRecordsFromBlock(start, words) : std::vector<TChannelRecord>());
}

void TMonitorViews::ConnectionOpened(const QString& port, int slaveAddress)
{
    FTrends.BeginConnection(port, slaveAddress);
}

void TMonitorViews::SetLabelSource(std::function<QString(int)> source)
{
    FLabelSource = std::move(source);
    if (FTrendsWindow)
        FTrendsWindow->SetLabelSource(FLabelSource);
}

TFormTrends* TMonitorViews::ShowTrends()
{
    if (!FTrendsWindow) {
        FTrendsWindow = new TFormTrends(FTrends, FMainWindow);
        FTrendsWindow->SetLabelSource(FLabelSource);
    }
    Raise(FTrendsWindow);
    return FTrendsWindow;
}

TFormTraffic* TMonitorViews::ShowTraffic()
{
    if (!FTrafficWindow)
        FTrafficWindow = new TFormTraffic(FTraffic, FMainWindow);
    Raise(FTrafficWindow);
    return FTrafficWindow;
}

TFormTrends* TMonitorViews::TrendsWindow() const
{
    return FTrendsWindow;
}

TFormTraffic* TMonitorViews::TrafficWindow() const
{
    return FTrafficWindow;
}
