#include "monitor/widgets/MonitorViews.h"

#include "gateway/ChannelRecord.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/FormTrends.h"
#include "platform/widgets/WindowPlace.h"

#include <QDateTime>
#include <QWidget>

namespace {
const QString TrendsPlace = QStringLiteral("Trends");
const QString TrafficPlace = QStringLiteral("Traffic");

// A window shown again goes where it was hidden, unless the screens changed under it.
void Raise(QWidget* w, const QString& place, const QWidget* mainWindow)
{
    if (!w->isVisible())
        RestoreWindowPlace(w, place, mainWindow);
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
    // The windows read the store and the log, which go with this object. A window still
    // open at the end opens there at the next start.
    if (FTrendsWindow && FTrendsWindow->isVisible())
        RememberWindowPlace(FTrendsWindow, TrendsPlace);
    if (FTrafficWindow && FTrafficWindow->isVisible())
        RememberWindowPlace(FTrafficWindow, TrafficPlace);
    delete FTrendsWindow;
    delete FTrafficWindow;
    if (TrafficTap::Sink() == &FTraffic)
        TrafficTap::SetSink(nullptr);
}

void TMonitorViews::BlockRead(uint16_t start, const TRegisterBlock& words)
{
    // Every block counts: one of another kind (no records) ends the channels' poll cycle.
    FTrends.AppendBlock(QDateTime::currentMSecsSinceEpoch(), start, ChannelRecordsFromBlock(start, words));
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
    Raise(FTrendsWindow, TrendsPlace, FMainWindow);
    return FTrendsWindow;
}

TFormTraffic* TMonitorViews::ShowTraffic()
{
    if (!FTrafficWindow)
        FTrafficWindow = new TFormTraffic(FTraffic, FMainWindow);
    Raise(FTrafficWindow, TrafficPlace, FMainWindow);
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
