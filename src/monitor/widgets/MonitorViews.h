#pragma once
// The trend and traffic views beside the main window: the sample store and the traffic
// log live as long as the program, the windows are made on first use. The main window
// hands over what it reads and when it connects, nothing more.

#include "monitor/TrafficLog.h"
#include "monitor/TrendStore.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class TFormTraffic;
class TFormTrends;

class TMonitorViews : public QObject
{
    Q_OBJECT
public:
    explicit TMonitorViews(QWidget* mainWindow);
    ~TMonitorViews() override;

    // A register block read from the gateway; channel blocks feed the trends.
    void BlockRead(uint16_t start, const TRegisterBlock& words);
    // A connection opened to this port and slave address.
    void ConnectionOpened(const QString& port, int slaveAddress);
    // Names a channel for the trends (its description when descriptions are shown).
    void SetLabelSource(std::function<QString(int)> source);

    TFormTrends* ShowTrends();
    TFormTraffic* ShowTraffic();

    TTrendStore& Trends() { return FTrends; }
    TTrafficLog& Traffic() { return FTraffic; }
    TFormTrends* TrendsWindow() const;
    TFormTraffic* TrafficWindow() const;

private:
    QWidget* FMainWindow;
    TTrendStore FTrends;
    TTrafficLog FTraffic;
    std::function<QString(int)> FLabelSource;
    QPointer<TFormTrends> FTrendsWindow;
    QPointer<TFormTraffic> FTrafficWindow;
};
