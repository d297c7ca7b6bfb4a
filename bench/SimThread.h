#pragma once
// The simulated gateway, answering with wire time on a pseudo-terminal of its own, in a
// thread of its own: the process a benchmark measures beside it shares no event loop
// with it.

#include "sim/GatewaySimulator.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <utility>

class TSimThread : public QThread
{
public:
    // setup runs in the thread on the simulator before its pty opens: neighbours, hooks.
    explicit TSimThread(std::function<void(TGatewaySimulator&)> setup = {})
        : FSetup(std::move(setup))
    {
    }
    ~TSimThread() override
    {
        quit();
        wait();
    }
    bool Begin()
    {
        start();
        FReady.acquire();
        return !FPath.isEmpty();
    }
    QString Path() const { return FPath; }
    QString Error() const { return FError; }

    // The replies sent so far.
    int Replies()
    {
        int n = 0;
        QMetaObject::invokeMethod(
            FSim, [&] { n = FSim->RepliesSent(); }, Qt::BlockingQueuedConnection);
        return n;
    }

    // Waits until the replies still queued for an ended poller have gone out, so that
    // they do not meet the next one.
    void WaitIdle(int deadlineMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            bool idle = false;
            QMetaObject::invokeMethod(
                FSim, [&] { idle = FSim->Idle(); }, Qt::BlockingQueuedConnection);
            if (idle || clock.elapsed() > deadlineMs)
                break;
            QThread::msleep(10);
        }
        QThread::msleep(20);
    }

protected:
    void run() override
    {
        TGatewaySimulator sim;
        sim.SetWireTime(true);
        if (FSetup)
            FSetup(sim);
        FSim = &sim;
        if (sim.OpenPty(QString(), FError))
            FPath = sim.PtyPath();
        FReady.release();
        if (!FPath.isEmpty())
            exec();
        FSim = nullptr;
    }

private:
    std::function<void(TGatewaySimulator&)> FSetup;
    TGatewaySimulator* FSim = nullptr;
    QSemaphore FReady;
    QString FPath;
    QString FError;
};
