#pragma once
// A one-shot timer to the microsecond, for silences on the line that QTimer's whole
// milliseconds would stretch: the 1.75 ms between Modbus frames becomes 2 ms and more
// there. Runs in the thread that created it, like QTimer.

#include <QObject>
#include <QtGlobal>

class QSocketNotifier;
class QTimer;

class TPreciseTimer : public QObject
{
    Q_OBJECT
public:
    explicit TPreciseTimer(QObject* parent = nullptr);
    ~TPreciseTimer() override;

    // Fires Timeout once, no sooner than us microseconds from now; starting it again
    // while it runs moves the time.
    void Start(qint64 us);
    void Stop();
    bool IsActive() const { return FActive; }

signals:
    void Timeout();

private:
    void SystemTimerExpired();
    void Expired();

    bool FActive = false;
    int FFd = -1; // the system's timer; without one a QTimer rounds up to whole milliseconds
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FFallback = nullptr;
};
