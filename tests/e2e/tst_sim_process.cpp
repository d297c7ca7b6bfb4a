// The shared process rig itself: a path printed in two pieces is read whole, a program
// that prints nothing fails at the deadline instead of hanging, and the simulator is
// ended and its folder removed when the rig goes.

#include "SimProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

class TestSimProcess : public QObject
{
    Q_OBJECT

private slots:
    // A pipe may hand over half a line; the rest must be waited for.
    void lineSplitOverTwoWritesIsReadWhole()
    {
        QProcess p;
        QVERIFY(StartProgram(p, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf /dev/pts; sleep 0.5; printf '/7\\n'; sleep 5")}, 10000));
        QCOMPARE(ReadLine(p, 10000), QByteArray("/dev/pts/7\n"));
        p.kill();
        QVERIFY(p.waitForFinished(10000));
    }

    void silentProgramEndsAtTheDeadline()
    {
        QProcess p;
        QVERIFY(StartProgram(p, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 10000));
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(ReadLine(p, 500), QByteArray());
        QVERIFY2(waited.elapsed() < 10000, "ReadLine kept waiting past its deadline");
        p.kill();
        QVERIFY(p.waitForFinished(10000));

        const TProgramRun run
            = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 500);
        QCOMPARE(run.Code, -1);
    }

    void missingSimulatorIsToldNotWaitedFor()
    {
        TSimProcess sim(QStringLiteral("/nonexistent/linkora-gateway-sim"));
        QVERIFY(!sim.Start({}));
        QVERIFY2(sim.Failure.contains(QLatin1String("/nonexistent")), qPrintable(sim.Failure));
    }

    void simulatorEndedAndFolderRemovedWithTheRig()
    {
        QString link;
        QString folder;
        qint64 pid = 0;
        {
            TSimProcess sim;
            link = sim.FilePath(QStringLiteral("gw"));
            folder = QFileInfo(link).path();
            QVERIFY2(sim.Start({QStringLiteral("--pty"), QStringLiteral("--link"), link}), qPrintable(sim.Failure));
            QVERIFY(sim.Path.startsWith(QLatin1String("/dev/")));
            QCOMPARE(QFileInfo(link).symLinkTarget(), sim.Path);
            pid = sim.ProcessId();
            QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
        }
        QVERIFY(!QFileInfo::exists(folder));
        // The pid was reaped, so it no longer names the simulator.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("linkora-gateway-sim"));
    }

    void terminateCollectsTheSimulatorsReport()
    {
        TSimProcess sim;
        QVERIFY2(sim.Start({QStringLiteral("--no-drift")}), qPrintable(sim.Failure));
        QCOMPARE(sim.Terminate(), 0);
        QVERIFY2(sim.Errors.contains(QLatin1String("requests")), qPrintable(sim.Errors));
        QVERIFY(!sim.Running());
    }
};

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_sim_process.moc"
