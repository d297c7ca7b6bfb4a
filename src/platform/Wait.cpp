#include "platform/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

void Wait(uint32_t ms)
{
    if (ms == 0)
        return;
    if (QCoreApplication::instance() == nullptr) {
        QThread::msleep(ms);
        return;
    }
    // The event loop sleeps in the system until an event or the timer arrives, so the
    // wait costs no processor time, and a monotonic timer cannot wrap mid-wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(std::min<uint32_t>(ms, INT_MAX)));
    loop.exec(QEventLoop::AllEvents);
}
