#include "platform/PreciseTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The timer that ends the silence between frames: it may be late under load, but an
// early or a repeated expiry would put a request on the line before the gap is over.
class TestPreciseTimer : public QObject
{
    Q_OBJECT
private slots:
    void firesOnceNoSoonerThanAsked_data()
    {
        QTest::addColumn<int>("us");
        QTest::newRow("the gap above 19200 Bd") << 1750;
        QTest::newRow("the gap at 9600 Bd") << 4011;
        QTest::newRow("under a microsecond") << 0;
        QTest::newRow("longer than a second") << 1200000;
    }

    void firesOnceNoSoonerThanAsked()
    {
        QFETCH(int, us);
        TPreciseTimer timer;
        QSignalSpy fired(&timer, &TPreciseTimer::Timeout);
        QElapsedTimer clock;
        clock.start();
        timer.Start(us);
        QVERIFY(timer.IsActive());
        QVERIFY(fired.wait(us / 1000 + 5000));
        QVERIFY(clock.nsecsElapsed() >= qint64(us) * 1000);
        QVERIFY(!timer.IsActive());
        QTest::qWait(20);
        QCOMPARE(fired.count(), 1);
    }

    // Stopped, it stays quiet, even when it had expired already and its expiry was still
    // waiting to be taken; started again, the new time counts and the old one is gone.
    void stopAndRestart_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("stopped") << QStringLiteral("stop");
        QTest::newRow("stopped after it expired") << QStringLiteral("stop late");
        QTest::newRow("moved later") << QStringLiteral("move");
        QTest::newRow("moved after it expired") << QStringLiteral("move late");
    }

    void stopAndRestart()
    {
        QFETCH(QString, action);
        TPreciseTimer timer;
        QSignalSpy fired(&timer, &TPreciseTimer::Timeout);
        timer.Start(1000);
        // Expired, but the event loop has not run to take it.
        if (action.endsWith(QLatin1String("late")))
            QThread::msleep(5);
        QElapsedTimer clock;
        clock.start();
        if (action.startsWith(QLatin1String("stop"))) {
            timer.Stop();
            QVERIFY(!timer.IsActive());
            QTest::qWait(30);
            QCOMPARE(fired.count(), 0);
            return;
        }
        timer.Start(40000);
        QTest::qWait(15);
        QCOMPARE(fired.count(), 0);
        QVERIFY(fired.wait(5000));
        QVERIFY(clock.nsecsElapsed() >= 40000LL * 1000);
        QCOMPARE(fired.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPreciseTimer)
#include "tst_precisetimer.moc"
