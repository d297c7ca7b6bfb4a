#include "platform/PreciseTimer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

TPreciseTimer::TPreciseTimer(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    FFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FFd >= 0) {
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &TPreciseTimer::SystemTimerExpired);
    }
#endif
    FFallback = new QTimer(this);
    FFallback->setSingleShot(true);
    FFallback->setTimerType(Qt::PreciseTimer);
    connect(FFallback, &QTimer::timeout, this, &TPreciseTimer::Expired);
}

TPreciseTimer::~TPreciseTimer()
{
#ifdef Q_OS_LINUX
    delete FNotifier;
    if (FFd >= 0)
        ::close(FFd);
#endif
}

void TPreciseTimer::Start(qint64 us)
{
    us = std::max<qint64>(us, 1);
    FActive = true;
#ifdef Q_OS_LINUX
    if (FFd >= 0) {
        itimerspec when {};
        when.it_value.tv_sec = static_cast<time_t>(us / 1000000);
        when.it_value.tv_nsec = static_cast<long>(us % 1000000) * 1000;
        if (::timerfd_settime(FFd, 0, &when, nullptr) == 0) {
            FFallback->stop();
            return;
        }
    }
#endif
    // Without the system's timer, or refused by it: late by part of a millisecond, never early.
    FFallback->start(static_cast<int>((us + 999) / 1000));
}

void TPreciseTimer::Stop()
{
    // Not running means disarmed already (stopped, or fired once): the master stops it on
    // every tick, and that must not cost a system call each time.
    if (!FActive)
        return;
    FActive = false;
#ifdef Q_OS_LINUX
    if (FFd >= 0) {
        const itimerspec never {};
        ::timerfd_settime(FFd, 0, &never, nullptr);
    }
#endif
    FFallback->stop();
}

void TPreciseTimer::SystemTimerExpired()
{
#ifdef Q_OS_LINUX
    // Reading takes the expiry, or the notifier would keep reporting it. Nothing to read:
    // the timer was set again after it had expired, and the new time has not come.
    quint64 expiries = 0;
    if (::read(FFd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries) || expiries == 0)
        return;
    Expired();
#endif
}

void TPreciseTimer::Expired()
{
    // An expiry on its way when the timer was stopped is not one that was asked for.
    if (!FActive)
        return;
    FActive = false;
    emit Timeout();
}
