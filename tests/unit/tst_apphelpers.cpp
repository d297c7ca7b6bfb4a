/*
 * Unit tests for small application helpers: the identity strings built from the application name
 * and version, the version-number formatter, the file-name check that refuses some names with an
 * information message, and Wait, which keeps the event loop running for a given number of
 * milliseconds. Each test is a private slot that QTest runs, and each data-driven test pairs a
 * _data slot that builds named rows with a slot that fetches them. A local TRecordingDialogs
 * records what would have been asked, so the check's message is compared as text and no dialog is
 * shown.
 */
#include "platform/AppIdentity.h"
#include "platform/FileNameCheck.h"
#include "TestSupport.h"
#include "gateway/VersionFormat.h"
#include "platform/Wait.h"

#include <QtTest>
#include <ctime>

class TestAppHelpers : public QObject
{
    Q_OBJECT
private slots:
    void identity()
    {
        using namespace AppIdentificators;
        // The title is the name, a blank and the version; the instance name is the same text
        // without the blank, so the two differ only by that one character.
        QCOMPARE(QString::fromLatin1(ApplicationTitle),
            QString::fromLatin1(ApplicationName) + QLatin1Char(' ') + QString::fromLatin1(ApplicationVersion));
        QCOMPARE(QString::fromLatin1(InstanceName),
            QString::fromLatin1(ApplicationName) + QString::fromLatin1(ApplicationVersion));
        // The literals pin the concrete strings, so a changed name or version fails here even
        // while the derived-format checks above still pass.
        QCOMPARE(QString::fromLatin1(ApplicationTitle), QStringLiteral("LINKORA Tool V1.09.3"));
        QCOMPARE(QString::fromLatin1(InstanceName), QStringLiteral("LINKORA ToolV1.09.3"));
    }

    // The value is read as hundredths: the whole part comes before the dot and exactly two
    // zero-padded digits follow, so 109 gives "V1.09", 5 gives "V0.05" and 1000 gives "V10.00".
    void formatVersion_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("109") << 109 << "V1.09";
        QTest::newRow("110") << 110 << "V1.10";
        QTest::newRow("5") << 5 << "V0.05";
        QTest::newRow("0") << 0 << "V0.00";
        QTest::newRow("99") << 99 << "V0.99";
        QTest::newRow("100") << 100 << "V1.00";
        QTest::newRow("1000") << 1000 << "V10.00";
        // 65535 is the largest 16-bit unsigned value, and it shows that the whole part may have
        // three digits.
        QTest::newRow("65535") << 65535 << "V655.35";
    }
    void formatVersion()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(FormatVersion(value), text);
    }

    // Only the rows containing a question mark are refused. Blanks, hash signs, percent
    // placeholders and both kinds of separator are accepted, and the folder row shows that the
    // whole path is checked, not just the final name.
    void checkFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "/home/user/config.bin" << true;
        QTest::newRow("windows") << "C:\\Data\\channels.txt" << true;
        QTest::newRow("blank and hash") << "/home/user/my #1 file.txt" << true;
        QTest::newRow("percent placeholders") << "/tmp/%1 %2.txt" << true;
        QTest::newRow("question in folder") << "C:\\Dokumenty\\P?ehled\\channels.txt" << false;
        QTest::newRow("question in name") << "/tmp/kan?l.txt" << false;
        QTest::newRow("question at end") << "/tmp/file?" << false;
    }
    void checkFileName()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        TRecordingDialogs dialogs;
        // An accepted path must ask nothing, while a refused one must give exactly one information
        // message with the path embedded in it.
        QCOMPARE(CheckFileName(path), accepted);
        if (accepted) {
            QVERIFY(dialogs.Asked.isEmpty());
        } else {
            QCOMPARE(dialogs.Asked,
                QStringList {QStringLiteral("info: The file name ") + path
                    + QStringLiteral(" contains invalid characters.\nMake sure the file name, including "
                                     "folder names, does not contain diacritics or any special "
                                     "characters.")});
        }
    }

    void waitZeroHandlesNothing()
    {
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        // Wait(0) returns without delivering events, so the zero-delay timer queued before it has
        // not fired yet. QTRY_VERIFY then runs the event loop until it fires, which shows the
        // event was deferred and not lost.
        Wait(0);
        QVERIFY(!fired);
        QTRY_VERIFY(fired);
    }

    void waitDeliversEventsUntilTheDeadline()
    {
        // A 10 ms repeating timer and a 20 ms single shot must both be delivered during the 300 ms
        // wait, which proves Wait runs the event loop. Requiring only 3 ticks leaves slack below
        // the roughly 30 expected.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        bool once = false;
        QTimer::singleShot(20, this, [&once] { once = true; });

        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpuStart = std::clock();
        Wait(300);
        // std::clock counts processor time used by the process, converted here to milliseconds, so
        // it can be compared with the wall time measured by QElapsedTimer.
        const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const qint64 wallMs = wall.elapsed();

        QVERIFY(once);
        QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
        // The 295 ms lower bound allows 5 ms of timer imprecision, and the 10 s upper bound
        // catches a wait that never returns.
        QVERIFY2(wallMs >= 295, qPrintable(QStringLiteral("returned after %1 ms").arg(wallMs)));
        QVERIFY2(wallMs < 10000, qPrintable(QStringLiteral("returned after %1 ms").arg(wallMs)));
        // A spinning wait would burn about as much processor time as it waits.
        QVERIFY2(cpuMs < wallMs / 2.0, qPrintable(QStringLiteral("cpu %1 ms of %2 ms").arg(cpuMs).arg(wallMs)));
    }

    void waitInsideWait()
    {
        // A handler that waits itself, as an upload step may, must not end the outer wait early.
        bool innerDone = false;
        // The inner Wait(50) runs from about 10 ms to about 60 ms, inside the outer 150 ms. The
        // outer wait must still last at least 145 ms, so a nested wait's end does not end its
        // caller's wait.
        QTimer::singleShot(10, this, [&innerDone] {
            Wait(50);
            innerDone = true;
        });
        QElapsedTimer wall;
        wall.start();
        Wait(150);
        QVERIFY(innerDone);
        QVERIFY(wall.elapsed() >= 145);
    }
};

// QTEST_GUILESS_MAIN builds main on a QCoreApplication, which gives Wait and the timers an event
// loop without a GUI.
QTEST_GUILESS_MAIN(TestAppHelpers)
#include "tst_apphelpers.moc"
