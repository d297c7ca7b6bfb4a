// The recorder session ticked by hand: its schedule, the rules for skipping and
// stopping, its failures, and a log that is byte for byte the one the recorder's
// building blocks write.

#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"
#include "recorder/RecorderSession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {
// Opens the file read-only and returns the text "<unreadable>" if that fails, so a missing log is
// not read as an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

int LineCount(const QString& path)
{
    // Counts '\n' bytes, so a line ending in "\r\n" counts once and an unreadable file counts 0.
    return static_cast<int>(ReadAll(path).count('\n'));
}

// 40 free channels with a temperature on channel 1 that each sample raises by 0.1 °C,
// so that every line differs from the one before.
TDynamicLogArray Records(int sample)
{
    TDynamicLogArray records;
    // Channels are numbered 1 to 40 and start with error code 255; only indices 0 and 7 are set to
    // 0 below.
    for (int n = 1; n <= 40; ++n) {
        TChannelRecord r;
        r.Number = static_cast<uint8_t>(n);
        r.ErrorCode = 255;
        records.push_back(r);
    }
    // The ROM codes of channels 1 and 8 match the 16 hex digits of the rows at indices 0 and 7 in
    // Rows().
    records[0].ROMCode = {0x28FF, 0x1111, 0x2222, 0x3333};
    // Sample 0 gives 215, which the logs show as "21.5"; sample 1 gives 216, shown as "21.6".
    records[0].Values[0] = static_cast<uint16_t>(215 + sample);
    records[0].ErrorCode = 0;
    records[7].ROMCode = {0x1000, 0x0001, 0x0002, 0x0003};
    records[7].Values[0] = 0xFF83; // -12.5
    records[7].ErrorCode = 0;
    return records;
}

TDynamicBackupArray Rows()
{
    TDynamicBackupArray rows;
    for (int n = 0; n < 40; ++n)
        rows.push_back(BackupRow(n, QStringLiteral("0000000000000000"), QString()));
    rows[0] = BackupRow(0, QStringLiteral("28FF111122223333"), QStringLiteral("Boiler room"));
    // This description holds a double quote and a semicolon, so the header must quote it under
    // both separators the tests use.
    rows[7] = BackupRow(7, QStringLiteral("1000000100020003"), QStringLiteral("Say \"hi\"; twice"));
    return rows;
}

QDateTime SampleTime(int sample)
{
    // Sample n is a fixed start plus 60 × n seconds, so sample 0 is 07:08:09 and sample 1 is
    // 07:09:09.
    return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)).addSecs(60LL * sample);
}

// A source that tells the session what the test sets: the link's state, and records
// and times that change with every sample taken.
struct TFakeSource
{
    // LinkAlive reads this at each tick, and the tests change it between ticks to make the gateway
    // silent.
    bool Alive = true;
    // Only Now advances this, and it keeps its value when the same fake serves a restarted
    // session, so the second log in otherFormats starts at 07:09:09.
    int Taken = 0;

    TRecorderSource Source()
    {
        TRecorderSource s;
        // The lambdas capture this, so the fake must outlive the session; each test declares it
        // before the session, so it is destroyed after it.
        s.LinkAlive = [this] { return Alive; };
        // Records reads Taken without advancing it, so which records go with which time depends on
        // whether the session asks for the records or the time first.
        s.Records = [this] { return Records(Taken); };
        s.Now = [this] { return SampleTime(Taken++); };
        return s;
    }
};
} // namespace

class TestRecorderSession : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // All tests share FDir, so a name is reused by every data row of a test.
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    // Sets only the path, the period (60 s unless given) and the 40 rows; every other field keeps
    // the default of TRecorderStart.
    static TRecorderStart StartOf(const QString& path, int period = 60)
    {
        TRecorderStart s;
        s.Path = path;
        s.PeriodSeconds = period;
        s.Rows = Rows();
        return s;
    }

private slots:
    // Runs after each test function and restores the C locale, so the locale set by the
    // byte-for-byte test cannot reach later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The session against the window's way of writing the log before the session
    // existed: the recorder, the header from the rows, one line per sample.
    void logIsTheWindowsLogByteForByte_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The English locale writes "21.6" with a comma separator, and the German one writes
        // "21,6" with a semicolon separator.
        QTest::newRow("decimal point") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany);
    }
    void logIsTheWindowsLogByteForByte()
    {
        QFETCH(QLocale, locale);
        // The locale is set before both logs are written, so the reference and the session's log
        // use the same one.
        QLocale::setDefault(locale);
        const int samples = 4;

        const QString reference = Path("reference.csv");
        {
            // The recorder lives only in this block, so it is destroyed before the reference is
            // read below.
            TCSVFileRecorder recorder(reference, FDir.path());
            WriteLogHeader(recorder, Rows());
            for (int i = 0; i < samples; ++i) {
                QStringList fields;
                BuildLogLine(Records(i), fields, SampleTime(i));
                recorder.WriteLine(fields);
            }
        }

        const QString path = Path("session.csv");
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        QCOMPARE(session.Start(StartOf(path)), QString());
        QCOMPARE(session.FileName(), path);
        for (int i = 0; i < samples; ++i)
            QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        session.Stop();

        const QByteArray written = ReadAll(path);
        QCOMPARE(written, ReadAll(reference));
        // With these 40 rows the header takes 7 lines, so 4 samples give 11.
        QCOMPARE(written.count('\n'), 7 + samples);
        // Sample 1 carries 216 and 07:09:09. The quoted time is followed by the separator: a comma
        // under the decimal-point locale and a semicolon under the decimal-comma one.
        QVERIFY(written.contains(locale.decimalPoint() == QLatin1String(".") ? "\"5.3.2026 7:09:09\",\"21.6 "
                                                                             : "\"5.3.2026 7:09:09\";\"21,6 "));
    }

    // A file already there: the program replaces it, a log that must not overwrite one is
    // refused, a continued log keeps it and adds lines without a second header.
    void fileAlreadyThere_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("keptOld");
        // Replace gives 7 header lines plus one sample line, with the old line gone. New only is
        // refused and leaves just the old line. Continue keeps the old line and adds one sample
        // line with no header.
        QTest::newRow("replace") << int(TAppendMode::Replace) << true << 8 << false;
        QTest::newRow("new only") << int(TAppendMode::New) << false << 1 << true;
        QTest::newRow("continue") << int(TAppendMode::Continue) << true << 2 << true;
    }
    void fileAlreadyThere()
    {
        QFETCH(int, mode);
        QFETCH(bool, started);
        QFETCH(int, lines);
        QFETCH(bool, keptOld);
        const QString path = Path("there.csv");
        QFile old(path);
        // The file is truncated because every row reuses this path and must start from the single
        // old line.
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old line\r\n");
        old.close();
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        TRecorderStart start = StartOf(path);
        // The fallback is turned off, so the outcome depends on this path alone and a refusal
        // comes back as Start's error.
        start.AllowFallback = false;
        start.Mode = static_cast<TAppendMode>(mode);
        const QString error = session.Start(start);
        QCOMPARE(error.isEmpty(), started);
        if (started)
            QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        else
            QVERIFY2(error.contains(path), qPrintable(error));
        session.Stop();
        const QByteArray written = ReadAll(path);
        QCOMPARE(written.count('\n'), lines);
        QCOMPARE(written.startsWith("old line\r\n"), keptOld);
        // "Application:" marks a header, and only the replaced file gets one.
        QCOMPARE(written.count("Application:"), started && !keptOld ? 1 : 0);
    }

    // The time column in another format, and whole lines in another format without a header.
    void otherFormats()
    {
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        TRecorderStart start = StartOf(Path("iso.csv"));
        start.TimeText = [](const QDateTime& when) { return when.toString(Qt::ISODate); };
        QCOMPARE(session.Start(start), QString());
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        session.Stop();
        const QList<QByteArray> csv = ReadAll(Path("iso.csv")).split('\n');
        // Index 7 is the first line after the 7 header lines. The ISO time is written unquoted
        // while the value stays quoted, and the comma comes from the C locale that cleanup
        // restored.
        QVERIFY2(csv.value(7).startsWith("2026-03-05T07:08:09,\"21.5 "), csv.value(7).constData());

        TRecorderStart lines = StartOf(Path("lines.txt"));
        // Line builds the whole line, and the file gets no header: the two expected lines below
        // are all it holds.
        lines.Line = [](const TDynamicLogArray& records, const QDateTime& when) {
            return QByteArray::number(records.size()) + ' ' + when.toString(Qt::ISODate).toLatin1() + '\n';
        };
        // The same session is started again on another file, and since the fake's Taken is already
        // 1, the times begin at 07:09:09.
        QCOMPARE(session.Start(lines), QString());
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        session.Stop();
        QCOMPARE(ReadAll(Path("lines.txt")), QByteArray("40 2026-03-05T07:09:09\n40 2026-03-05T07:10:09\n"));
    }

    void schedule_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ticks");
        // The interval is the period in milliseconds while that fits in an int; for example,
        // 2147483 s gives 2147483000 ms, which is below 2147483647.
        QTest::newRow("shortest") << TRecorderSession::MinPeriod << 1000 << 1;
        QTest::newRow("default") << 60 << 60000 << 1;
        QTest::newRow("largest single tick") << 2147483 << 2147483000 << 1;
        // 2147484000 ms does not fit in an int, so the period is split into 2 ticks of 1073742000
        // ms each.
        QTest::newRow("one second more") << 2147484 << 1073742000 << 2;
        // Two ticks of 2147483500 ms make 4294967000 ms, the 4294967 s that the refusal text gives
        // as the longest period.
        QTest::newRow("longest") << TRecorderSession::MaxPeriod << 2147483500 << 2;
    }
    void schedule()
    {
        QFETCH(int, period);
        QFETCH(int, interval);
        QFETCH(int, ticks);
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        const QString path = Path("schedule.csv");
        QCOMPARE(session.Start(StartOf(path, period)), QString());
        const auto* timer = session.findChild<QTimer*>(QStringLiteral("Timer_recorder"));
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), interval);
        QCOMPARE(session.Schedule().TicksPerSample, ticks);

        // A line on the first tick, then one every ticks-th tick.
        QSignalSpy written(&session, &TRecorderSession::LineWritten);
        // With 2 ticks per sample, ticks 0, 2 and 4 write while ticks 1, 3 and 5 wait, 3 lines in
        // all.
        for (int tick = 0; tick < 3 * ticks; ++tick)
            QCOMPARE(session.TimerTick(), tick % ticks == 0 ? TRecorderTick::Written : TRecorderTick::Waiting);
        QCOMPARE(written.size(), 3);
        // LineWritten's first argument is the index of the line, counting from 0.
        QCOMPARE(written.at(0).at(0).toInt(), 0);
        QCOMPARE(written.at(2).at(0).toInt(), 2);
        QCOMPARE(session.Lines(), 3);
        QCOMPARE(LineCount(path), 7 + 3);
        session.Stop();
        QVERIFY(!timer->isActive());
    }

    void periodsOutsideTheLimitAreRefused_data()
    {
        QTest::addColumn<int>("period");
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -60;
        QTest::newRow("past the longest") << TRecorderSession::MaxPeriod + 1;
    }
    void periodsOutsideTheLimitAreRefused()
    {
        QFETCH(int, period);
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        const QString path = Path("refused.csv");
        QCOMPARE(session.Start(StartOf(path, period)), QStringLiteral("The sampling period must be 1 to 4294967 s."));
        QVERIFY(!session.Active());
        // A refused start creates no file and leaves the session idle.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(session.TimerTick(), TRecorderTick::Idle);
    }

    // A silent gateway writes no line and holds a long period's count where it is.
    void silentGatewaySkipsSamples_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QList<bool>>("alive"); // the link at each tick
        QTest::addColumn<QString>("expected"); // W written, - waiting, x no link
        QTest::addColumn<int>("missed");
        // With one tick per sample every tick is due, so each of the 2 silent ticks is a missed
        // sample.
        QTest::newRow("every tick a sample") << 60 << QList<bool> {true, false, false, true, true} << "WxxWW" << 2;
        // A silent tick does not advance the count toward the next sample. Here ticks 1 and 4 are
        // silent while no sample is due, so the count goes W, x, wait, W, x, wait, and nothing is
        // missed.
        QTest::newRow("long period, silent between")
            << TRecorderSession::MaxPeriod << QList<bool> {true, false, true, true, false, true} << "Wx-Wx-" << 0;
        // Ticks 0 and 1 are silent while a sample is due, so both are missed; after that, tick 2
        // writes, tick 3 waits and tick 4 writes.
        QTest::newRow("long period, silent when due")
            << TRecorderSession::MaxPeriod << QList<bool> {false, false, true, true, true} << "xxW-W" << 2;
    }
    void silentGatewaySkipsSamples()
    {
        QFETCH(int, period);
        QFETCH(QList<bool>, alive);
        QFETCH(QString, expected);
        QFETCH(int, missed);
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        const QString path = Path("silent.csv");
        QCOMPARE(session.Start(StartOf(path, period)), QString());
        QString got;
        for (const bool a : alive) {
            fake.Alive = a;
            const TRecorderTick t = session.TimerTick();
            got += t == TRecorderTick::Written ? QLatin1Char('W')
                : t == TRecorderTick::Waiting  ? QLatin1Char('-')
                : t == TRecorderTick::NoLink   ? QLatin1Char('x')
                                               : QLatin1Char('?');
        }
        QCOMPARE(got, expected);
        const int lines = static_cast<int>(expected.count(QLatin1Char('W')));
        QCOMPARE(session.Lines(), lines);
        QCOMPARE(session.Missed(), missed);
        // A sample counts when its line is written or when it is missed; a waiting tick counts as
        // neither.
        QCOMPARE(session.Samples(), lines + missed);
        QCOMPARE(LineCount(path), 7 + lines);
        QVERIFY(session.Active());
    }

    // The command line's count: the session stops itself after that many samples,
    // skipped ones included, and says so without an error.
    void sampleLimitStopsTheSession()
    {
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        QSignalSpy stopped(&session, &TRecorderSession::Stopped);
        TRecorderStart start = StartOf(Path("limit.csv"));
        // The limit counts samples, missed ones included, so written, missed and written reach 3.
        start.SampleLimit = 3;
        QCOMPARE(session.Start(start), QString());
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        fake.Alive = false;
        QCOMPARE(session.TimerTick(), TRecorderTick::NoLink);
        QVERIFY(stopped.isEmpty());
        fake.Alive = true;
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        QCOMPARE(stopped.size(), 1);
        // When the limit ends the session, Stopped carries an empty text rather than an error.
        QCOMPARE(stopped.at(0).at(0).toString(), QString());
        QVERIFY(!session.Active());
        QCOMPARE(session.TimerTick(), TRecorderTick::Idle);
        // Two of the three samples were written, so the file has 7 header lines plus 2.
        QCOMPARE(LineCount(Path("limit.csv")), 7 + 2);
    }

    // Stop is the driver's own: no signal, the file keeps what was written, and a new
    // start begins a new count in a new file.
    void stopAndStartAgain()
    {
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        QSignalSpy stopped(&session, &TRecorderSession::Stopped);
        QCOMPARE(session.Start(StartOf(Path("one.csv"))), QString());
        session.TimerTick();
        session.TimerTick();
        // A Stop called by the driver emits no Stopped.
        session.Stop();
        QVERIFY(stopped.isEmpty());
        QVERIFY(!session.Active());
        QCOMPARE(session.TimerTick(), TRecorderTick::Idle);
        QCOMPARE(LineCount(Path("one.csv")), 9);

        QCOMPARE(session.Start(StartOf(Path("two.csv"))), QString());
        // A new start resets the line count, and the line index below starts again at 0.
        QCOMPARE(session.Lines(), 0);
        QSignalSpy written(&session, &TRecorderSession::LineWritten);
        session.TimerTick();
        QCOMPARE(written.at(0).at(0).toInt(), 0);
        session.Stop();
        QCOMPARE(LineCount(Path("one.csv")), 9);
        // The first file keeps its 9 lines, and the second holds its header and one line.
        QCOMPARE(LineCount(Path("two.csv")), 8);
    }

    void uncreatableFileGoesToTheFallbackAndSaysSo()
    {
        QTemporaryDir fallback;
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        // The folders below the temporary folder do not exist, so this file cannot be created.
        const QString chosen = Path("no/such/folder/log.csv");
        TRecorderStart start = StartOf(chosen);
        start.FallbackFolder = fallback.path();
        QCOMPARE(session.Start(start), QString());
        const QString written = fallback.filePath(QStringLiteral("LogFile.csv"));
        QCOMPARE(session.FileName(), written);
        QVERIFY(session.UsedFallback());
        QVERIFY(!session.FailureReason().isEmpty());
        // The message gives both paths with native separators, plus the reason the chosen file
        // failed.
        QCOMPARE(session.FallbackText(),
            QStringLiteral("The file %1 could not be created (%2).\nThe log is written to %3 instead.")
                .arg(QDir::toNativeSeparators(chosen), session.FailureReason(), QDir::toNativeSeparators(written)));
        session.TimerTick();
        session.Stop();
        // The fallback file holds the header and one line: 7 plus 1.
        QCOMPARE(LineCount(written), 8);
    }

    void uncreatableFileFailsTheStart_data()
    {
        QTest::addColumn<bool>("allowFallback");
        QTest::addColumn<QString>("failing"); // the file the error text names
        // When the fallback is wanted but its folder is missing too, the error names LogFile.csv;
        // when it is not wanted, the error names the chosen log.csv.
        QTest::newRow("fallback uncreatable too") << true << QStringLiteral("LogFile.csv");
        QTest::newRow("no fallback wanted") << false << QStringLiteral("log.csv");
    }
    void uncreatableFileFailsTheStart()
    {
        QFETCH(bool, allowFallback);
        QFETCH(QString, failing);
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        QTemporaryDir fallback;
        TRecorderStart start = StartOf(Path("no/such/folder/log.csv"));
        start.AllowFallback = allowFallback;
        // Without the fallback wanted, a fallback that could be written to must stay unused.
        start.FallbackFolder = allowFallback ? Path("no/such/folder") : fallback.path();
        const QString error = session.Start(start);
        QVERIFY2(error.startsWith(QStringLiteral("Cannot create file \"")), qPrintable(error));
        QVERIFY2(error.contains(failing + QLatin1Char('"')), qPrintable(error));
        QVERIFY(!session.Active());
        // The writable fallback folder in the second row must stay untouched.
        QVERIFY(!QFile::exists(fallback.filePath(QStringLiteral("LogFile.csv"))));
        QCOMPARE(session.TimerTick(), TRecorderTick::Idle);
    }

    // A log that stops taking data (a full disk): the session stops, closes the log
    // and says why once; later ticks do nothing.
    void lineThatCannotBeWrittenStopsTheSession()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs a file size limit");
#else
        TFakeSource fake;
        TRecorderSession session(fake.Source());
        QSignalSpy stopped(&session, &TRecorderSession::Stopped);
        const QString path = Path("full.csv");
        QCOMPARE(session.Start(StartOf(path)), QString());
        QCOMPARE(session.TimerTick(), TRecorderTick::Written);
        const qint64 size = QFileInfo(path).size();

        // The process may not grow any file past its size now: the next line fails as
        // on a full disk.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails instead of ending the process. The
        // soft limit is set to the file's present size, so the next line cannot be added.
        rlimit previous {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limit = previous;
        limit.rlim_cur = static_cast<rlim_t>(size);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const TRecorderTick tick = session.TimerTick();
        // The limit and the handler are restored right after the tick and before any check, since
        // a failing QCOMPARE returns early and would leave them in place.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(tick, TRecorderTick::Failed);
        QCOMPARE(stopped.size(), 1);
        const QString error = stopped.at(0).at(0).toString();
        QVERIFY2(error.startsWith(QStringLiteral("Cannot write to file \"%1\". ").arg(QDir::toNativeSeparators(path))),
            qPrintable(error));
        QVERIFY(!session.Active());
        // Only the line written before the limit was set counts.
        QCOMPARE(session.Lines(), 1);
        QCOMPARE(session.TimerTick(), TRecorderTick::Idle);
        // The failure is reported once, and the later idle tick emits no second Stopped.
        QCOMPARE(stopped.size(), 1);
        QVERIFY(!session.findChild<QTimer*>(QStringLiteral("Timer_recorder"))->isActive());
#endif
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRecorderSession)
#include "tst_recordersession.moc"
