// The recorder's log as bytes: header and data lines under both decimal separators,
// the quoting rule, the families that log a temperature, the fallback file, and the
// stored sampling period.

#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"
#include "recorder/RecorderSession.h"
#include "recorder/RecorderSettings.h"
#include "SettingsSandbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#endif

namespace {
#ifdef Q_OS_WIN
// The degree sign as the log file holds it: a single byte on Windows and two UTF-8 bytes
// elsewhere. The expected bytes therefore differ by platform.
const QByteArray Deg("\xB0");
#else
const QByteArray Deg("\xC2\xB0");
#endif

// An unreadable file yields a marker rather than an empty array, so it cannot pass a check that
// expects an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Word 0 of the ROM code carries the family in its high byte, as temperatureFamilies shows. Value
// 1 is the reading under test, and values 2 to 5 are filler that never reaches the log.
TChannelRecord Record(int number, uint16_t word0, uint16_t value1, uint8_t error = 0)
{
    TChannelRecord r;
    r.Number = static_cast<uint8_t>(number);
    r.ROMCode = {word0, 0x1111, 0x2222, 0x3333};
    r.Values = {value1, 2, 3, 4, 5};
    r.ErrorCode = error;
    return r;
}

// 40 free channels (ROM code 0, error 255) with a few devices.
TDynamicLogArray Records()
{
    TDynamicLogArray records;
    for (int n = 1; n <= 40; ++n)
        records.push_back(Record(n, 0x0000, 0, 255));
    // 0x00D7 is 215, which gives 21.5.
    records[0] = Record(1, 0x28FF, 0x00D7); // 21.5
    // 190 gives "19.0"; the trailing zero is kept.
    records[3] = Record(4, 0x1900, 190); // 19.0
    records[25] = Record(26, 0x2800, 0xFF83, 5); // -12.5, in error: its last value still logs
    // Family 0x01 logs an empty field.
    records[30] = Record(31, 0x0100, 1); // iButton: no temperature
    return records;
}

// Backup rows are indexed from 0, while record numbers start at 1. The three descriptions test the
// quoting rule: a blank, a semicolon (a separator only under the comma locale) and a quote.
TDynamicBackupArray Rows()
{
    TDynamicBackupArray rows;
    for (int n = 0; n < 40; ++n)
        rows.push_back(BackupRow(n, QStringLiteral("0000000000000000"), QString()));
    rows[0] = BackupRow(0, QStringLiteral("28FF111122223333"), QStringLiteral("Boiler room"));
    rows[3] = BackupRow(3, QStringLiteral("1900111122223333"), QStringLiteral("Pipe;1"));
    rows[25] = BackupRow(25, QStringLiteral("2800111122223333"), QStringLiteral("Say \"hi\""));
    return rows;
}

// Puts the separator before each copy, so Repeat("", ',', 3) gives ",,,".
QByteArray Repeat(const QByteArray& field, char sep, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += sep + field;
    return out;
}

// Fields of one line, quotes honoured.
int FieldCount(const QByteArray& line, char sep)
{
    // Starting at 1 means that n unquoted separators give n+1 fields.
    int count = 1;
    bool quoted = false;
    for (const char c : line) {
        // A doubled quote inside a quoted field toggles twice and leaves the state unchanged, so
        // "Say ""hi""" still counts as one field.
        if (c == '"')
            quoted = !quoted;
        else if (c == sep && !quoted)
            ++count;
    }
    return count;
}
} // namespace

// FDir lives as long as the test object, so files from earlier test functions stay in it; tests
// that might collide use their own file names.
class TestRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // Restores the C locale after every test function, since several of them change the default.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void logIsByteForByte_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<char>("sep");
        QTest::addColumn<QByteArray>("descriptions");
        QTest::addColumn<QByteArray>("values");
        // Point: "," separates; "Pipe;1" needs no quotes, "Say "hi"" does.
        QTest::newRow("decimal point") << QLocale(QLocale::English, QLocale::UnitedStates) << ','
                                       << QByteArray("Description:,\"Boiler room\",,,Pipe;1") + Repeat("", ',', 21)
                + ",\"Say \"\"hi\"\"\"" + Repeat("", ',', 14)
                                       << QByteArray("\"21.5 ") + Deg + "C\",,,\"19.0 " + Deg + "C\""
                + Repeat("", ',', 21) + ",\"-12.5 " + Deg + "C\"" + Repeat("", ',', 14);
        // With a decimal comma the separator becomes ';', so "Pipe;1" now needs quotes and the
        // numbers use commas.
        QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << ';'
                                       << QByteArray("Description:;\"Boiler room\";;;\"Pipe;1\"") + Repeat("", ';', 21)
                + ";\"Say \"\"hi\"\"\"" + Repeat("", ';', 14)
                                       << QByteArray("\"21,5 ") + Deg + "C\";;;\"19,0 " + Deg + "C\""
                + Repeat("", ';', 21) + ";\"-12,5 " + Deg + "C\"" + Repeat("", ';', 14);
    }
    void logIsByteForByte()
    {
        QFETCH(QLocale, locale);
        QFETCH(char, sep);
        QFETCH(QByteArray, descriptions);
        QFETCH(QByteArray, values);
        // Set before the recorder is built, since the separator it reports is compared against the
        // column for this locale.
        QLocale::setDefault(locale);

        const QString path = FDir.filePath(QStringLiteral("log.csv"));
        {
            // The inner block destroys the recorder before the file is read back.
            TCSVFileRecorder recorder(path, FDir.path());
            QCOMPARE(recorder.Separator(), QLatin1Char(sep));
            QVERIFY(!recorder.UsedFallback());
            WriteLogHeader(recorder, Rows());
            QStringList fields;
            // The same list is reused; BuildLogLine replaces its contents rather than appending,
            // as dataLineHasTimeAndFortyFields shows.
            BuildLogLine(Records(), fields, QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
            recorder.WriteLine(fields);
            BuildLogLine(Records(), fields, QDateTime(QDate(2026, 12, 24), QTime(18, 30, 0)));
            recorder.WriteLine(fields);
        }
        QByteArray channels = "Channel:";
        // "ROM code:" is quoted because it contains a blank; "Channel:" has none and stays bare.
        QByteArray roms = "\"ROM code:\"";
        for (int n = 0; n < 40; ++n) {
            channels += sep + QByteArray("Ch") + QByteArray::number(n);
            roms += sep
                + QByteArray(n == 0 ? "28FF111122223333"
                        : n == 3    ? "1900111122223333"
                        : n == 25   ? "2800111122223333"
                                    : "0000000000000000");
        }
        // There are nine lines: application, file info, a line of 40 bare separators, channels,
        // ROM codes, descriptions, units, and two data lines. Each has 41 fields and ends in CRLF.
        // The time is day.month.year H:mm:ss without leading zeros on day, month and hour, and is
        // the same under both locales.
        const QByteArray expected = QByteArray("Application:") + sep + "\"LINKORA Tool V1.09.3\"" + Repeat("", sep, 39)
            + "\r\n" + "\"File info:\"" + sep + "\"Gateway log file\"" + Repeat("", sep, 39) + "\r\n"
            + Repeat("", sep, 40) + "\r\n" + channels + "\r\n" + roms + "\r\n" + descriptions + "\r\n" + "time"
            + Repeat("\"value1 [" + Deg + "C]\"", sep, 40) + "\r\n" + "\"5.3.2026 7:08:09\"" + sep + values + "\r\n"
            + "\"24.12.2026 18:30:00\"" + sep + values + "\r\n";
        const QByteArray written = ReadAll(path);
        QCOMPARE(written, expected);
        const QList<QByteArray> lines = written.split('\n');
        // Splitting text that ends in '\n' leaves one empty piece after the last line.
        QCOMPARE(lines.size(), 10); // nine lines and what follows the last line end
        for (int i = 0; i < 9; ++i)
            QCOMPARE(FieldCount(lines[i].chopped(1), sep), 41);
    }

    void quotingRule_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        // Under ',' a field is quoted when it holds the separator, a blank, a quote or a tab.
        // Quotes inside are doubled. ';' and non-ASCII letters need nothing.
        QTest::newRow("plain") << "Ch5"
                               << "Ch5";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "Boiler room"
                               << "\"Boiler room\"";
        QTest::newRow("separator") << "a,b"
                                   << "\"a,b\"";
        QTest::newRow("other separator") << "a;b"
                                         << "a;b";
        QTest::newRow("quote") << "12\" pipe"
                               << "\"12\"\" pipe\"";
        // A lone quote gives four characters: the enclosing pair around the doubled quote.
        QTest::newRow("quote alone") << "\""
                                     << "\"\"\"\"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("accent") << "Kotelna\u010D"
                                << "Kotelna\u010D";
    }
    void quotingRule()
    {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(CSVField(field, QLatin1Char(',')), written);
    }

    void temperatureFamilies_data()
    {
        QTest::addColumn<uint16_t>("word0");
        QTest::addColumn<uint16_t>("value1");
        QTest::addColumn<QString>("text");
        // Families 0x10, 0x19, 0x26 and 0x28 log a temperature in tenths, so 250 gives 25.0.
        QTest::newRow("0x10") << uint16_t(0x1000) << uint16_t(250) << "25.0 \u00B0C";
        QTest::newRow("0x19") << uint16_t(0x19AB) << uint16_t(0) << "0.0 \u00B0C";
        QTest::newRow("0x26") << uint16_t(0x2601) << uint16_t(0x0001) << "0.1 \u00B0C";
        QTest::newRow("0x28 21.5") << uint16_t(0x28FF) << uint16_t(0x00D7) << "21.5 \u00B0C";
        QTest::newRow("0x28 -12.5") << uint16_t(0x2800) << uint16_t(0xFF83) << "-12.5 \u00B0C";
        // 0xFFFF is -1 as a signed word, giving -0.1 and not 6553.5.
        QTest::newRow("0x28 -0.1") << uint16_t(0x2800) << uint16_t(0xFFFF) << "-0.1 \u00B0C";
        // The two ends of the signed 16-bit range: -32768 gives -3276.8 and 32767 gives 3276.7.
        QTest::newRow("0x28 lowest") << uint16_t(0x2800) << uint16_t(0x8000) << "-3276.8 \u00B0C";
        QTest::newRow("0x28 highest") << uint16_t(0x2800) << uint16_t(0x7FFF) << "3276.7 \u00B0C";
        QTest::newRow("iButton 0x01") << uint16_t(0x0100) << uint16_t(1) << "";
        QTest::newRow("unknown 0x42") << uint16_t(0x4228) << uint16_t(215) << "";
        // Only the high byte selects the family, so 0x28 in the low byte logs nothing.
        QTest::newRow("0x28 in the low byte") << uint16_t(0x0028) << uint16_t(215) << "";
        QTest::newRow("free (zeros)") << uint16_t(0x0000) << uint16_t(0) << "";
        QTest::newRow("free (ones)") << uint16_t(0xFFFF) << uint16_t(0xFFFF) << "";
    }
    void temperatureFamilies()
    {
        QFETCH(uint16_t, word0);
        QFETCH(uint16_t, value1);
        QFETCH(QString, text);
        // A decimal point is chosen explicitly so the expected texts do not depend on the default
        // locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(LogTemperatureText(Record(1, word0, value1)), text);
    }

    void dataLineHasTimeAndFortyFields()
    {
        // The stale entry shows that earlier contents are discarded.
        QStringList fields {QStringLiteral("left over")};
        BuildLogLine(Records(), fields, QDateTime(QDate(2026, 1, 9), QTime(9, 5, 3)));
        QCOMPARE(fields.size(), 41);
        // fields[0] is the time and fields[n] belongs to record number n, so fields[31] is
        // records[30] and fields[40] is the last free record.
        QCOMPARE(fields[0], QStringLiteral("9.1.2026 9:05:03"));
        QCOMPARE(fields[1], QStringLiteral("21.5 \u00B0C"));
        QCOMPARE(fields[31], QString()); // the iButton
        QCOMPARE(fields[40], QString()); // a free channel
    }

    void paddedLinesHaveExactlyTheCount_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("line");
        // Missing fields are padded with empties and surplus ones are cut, so a line always has
        // count-1 separators.
        QTest::newRow("none to 3") << QStringList {} << 3 << QByteArray(",,\r\n");
        QTest::newRow("one to 3") << QStringList {"a"} << 3 << QByteArray("a,,\r\n");
        QTest::newRow("cut to 2") << QStringList {"a", "b", "c", "d"} << 2 << QByteArray("a,b\r\n");
        QTest::newRow("exact") << QStringList {"a", "b"} << 2 << QByteArray("a,b\r\n");
    }
    void paddedLinesHaveExactlyTheCount()
    {
        QFETCH(QStringList, fields);
        QFETCH(int, count);
        QFETCH(QByteArray, line);
        const QString path = FDir.filePath(QStringLiteral("padded.csv"));
        {
            TCSVFileRecorder recorder(path, FDir.path());
            recorder.WriteLinePadded(fields, count);
        }
        QCOMPARE(ReadAll(path), line);
    }

    void everyLineIsOnDiskAtOnce()
    {
        const QString path = FDir.filePath(QStringLiteral("flushed.csv"));
        // Pre-filling the path with 100 bytes shows that the recorder empties an existing file.
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        QVERIFY(previous.write(QByteArray(100, 'x')) == 100);
        previous.close();
        TCSVFileRecorder recorder(path, FDir.path());
        QCOMPARE(ReadAll(path), QByteArray()); // an existing file is emptied
        recorder.WriteLine({QStringLiteral("a"), QStringLiteral("b")});
        // Readable before the recorder is destroyed, so each line must reach the file as it is
        // written.
        QCOMPARE(ReadAll(path), QByteArray("a,b\r\n")); // read while the recorder still holds the file
        recorder.WriteLine({QStringLiteral("c")});
        QCOMPARE(ReadAll(path), QByteArray("a,b\r\nc\r\n"));
    }

    void uncreatableFileFallsBackToLogFileCsv()
    {
        QTemporaryDir fallback;
        const QString chosen = FDir.filePath(QStringLiteral("no/such/folder/log.csv"));
        {
            // The chosen folder does not exist, so the recorder writes LogFile.csv in the fallback
            // folder instead.
            TCSVFileRecorder recorder(chosen, fallback.path());
            QVERIFY(recorder.UsedFallback());
            QVERIFY(!recorder.FailureReason().isEmpty());
            QCOMPARE(recorder.FileName(), fallback.filePath(QStringLiteral("LogFile.csv")));
            recorder.WriteLine({QStringLiteral("x")});
        }
        QCOMPARE(ReadAll(fallback.filePath(QStringLiteral("LogFile.csv"))), QByteArray("x\r\n"));
        // The missing folders are not created.
        QVERIFY(!QFile::exists(chosen));

        // The fallback folder is missing too, so the constructor throws. The message names the
        // fallback path in native separators; only the prefix is matched because the file name
        // follows.
        const QString nowhere = FDir.filePath(QStringLiteral("nowhere/either"));
        try {
            TCSVFileRecorder recorder(chosen, nowhere);
            QFAIL("no error when neither file can be created");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(
                         QStringLiteral("Cannot create file \"%1").arg(QDir::toNativeSeparators(nowhere))),
                e.what());
        }
    }

    void noFallbackNamesTheChosenFile()
    {
        const QString chosen = FDir.filePath(QStringLiteral("not/there/log.csv"));
        try {
            // NoFallback makes the first failure final. The message names the chosen file and
            // never the fallback name.
            TCSVFileRecorder recorder(chosen, TCSVFileRecorder::NoFallback);
            QFAIL("no error for a file that cannot be created");
        } catch (const std::runtime_error& e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(
                text.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(chosen))),
                e.what());
            QVERIFY2(!text.contains(QLatin1String(TCSVFileRecorder::FallbackName)), e.what());
        }
        // Nothing appears in the program's folder either.
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/LogFile.csv")));
    }

    // Lines written into a file that lost its place would be lost without a word; the
    // next line fails instead, as a write error does.
    void lineAfterTheFileLostItsPlaceFails_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("folder removed") << QStringLiteral("folder");
        QTest::newRow("file removed") << QStringLiteral("file");
        QTest::newRow("file moved") << QStringLiteral("move");
        QTest::newRow("file replaced") << QStringLiteral("replace");
    }

    void lineAfterTheFileLostItsPlaceFails()
    {
        QFETCH(QString, what);
        // Each row gets its own folder, so removing one cannot disturb another row.
        const QString folder = FDir.filePath(QStringLiteral("place-") + what);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/log.csv");
        TCSVFileRecorder recorder(path, FDir.path());
        QVERIFY(!recorder.UsedFallback());
        // The first line succeeds, so the failure below is caused by the change in between.
        recorder.WriteLine({QStringLiteral("a")});
        if (what == QLatin1String("folder")) {
            QVERIFY(QDir(folder).removeRecursively());
        } else if (what == QLatin1String("file")) {
            QVERIFY(QFile::remove(path));
        } else if (what == QLatin1String("move")) {
            QVERIFY(QFile::rename(path, folder + QStringLiteral("/elsewhere.csv")));
        } else {
            // The path exists again, but it now names a different, empty file, and the recorder
            // must still refuse.
            QVERIFY(QFile::rename(path, folder + QStringLiteral("/old.csv")));
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        try {
            recorder.WriteLine({QStringLiteral("b")});
            QFAIL("a line written where nobody will find it");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(
                         QStringLiteral("Cannot write to file \"%1\". ").arg(QDir::toNativeSeparators(path))),
                e.what());
        }
    }

#ifdef Q_OS_UNIX
    // A full disk takes part of a line and refuses the rest; the message says why. The
    // file size limit stands in for the full disk: the same partial write, then a refusal.
    void writeErrorSaysWhy()
    {
        const QString path = FDir.filePath(QStringLiteral("limited.csv"));
        TCSVFileRecorder recorder(path, FDir.path());
        recorder.WriteLine({QStringLiteral("first")});
        // The current limit is saved so it can be restored.
        rlimit before {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it
        // makes the write fail with EFBIG instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        // The limit leaves room for 3 more bytes, so the next line is written in part and then
        // refused.
        limited.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + 3);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        QString text;
        try {
            recorder.WriteLine({QStringLiteral("a line longer than three bytes")});
        } catch (const std::runtime_error& e) {
            text = QString::fromUtf8(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY2(text.startsWith(QStringLiteral("Cannot write to file \"%1\". ").arg(path)), qPrintable(text));
        // The message ends with the system's text for EFBIG.
        QVERIFY2(text.endsWith(qt_error_string(EFBIG)), qPrintable(text));
    }
#endif

    void longPeriodsRunInTwoTicks_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ticks");
        // The period is in seconds and the interval in milliseconds. Up to 2147483 s the interval
        // fits in an int (2147483000 ≤ 2147483647).
        QTest::newRow("1 s") << 1 << 1000 << 1;
        QTest::newRow("60 s") << 60 << 60000 << 1;
        QTest::newRow("largest single tick") << 2147483 << 2147483000 << 1;
        // 2147484 s would need 2147484000 ms, which is past the int range, so it runs as two ticks
        // of 1073742000 ms.
        QTest::newRow("one second more") << 2147484 << 1073742000 << 2;
        // 4294967 s is 4294967000 ms, split into two ticks of 2147483500.
        QTest::newRow("largest period") << 4294967 << 2147483500 << 2;
    }
    void longPeriodsRunInTwoTicks()
    {
        QFETCH(int, period);
        QFETCH(int, interval);
        QFETCH(int, ticks);
        const TRecorderSchedule s = RecorderSchedule(period);
        QCOMPARE(s.IntervalMs, interval);
        QCOMPARE(s.TicksPerSample, ticks);
    }

    void storedPeriod_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key at all
        QTest::addColumn<int>("period");
        // 60 is the result whenever the stored value is missing, not a number, not positive, or
        // above 4294967.
        QTest::newRow("no key") << QVariant() << 60;
        QTest::newRow("15") << QVariant(15) << 15;
        QTest::newRow("1") << QVariant(1) << 1;
        QTest::newRow("maximum") << QVariant(4294967) << 4294967;
        QTest::newRow("text") << QVariant(QStringLiteral("sixty")) << 60;
        QTest::newRow("0") << QVariant(0) << 60;
        QTest::newRow("negative") << QVariant(-5) << 60;
        QTest::newRow("above the maximum") << QVariant(4294968) << 60;
    }
    void storedPeriod()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, period);
        // ProgramSettings comes from SettingsSandbox. The store is cleared so that only this row's
        // value exists, and sync writes it out before ReadRecorderPeriod reads.
        QSettings store = ProgramSettings();
        store.clear();
        if (stored.isValid())
            store.setValue(QStringLiteral("Recorder/Period"), stored);
        store.sync();
        QCOMPARE(ReadRecorderPeriod(), period);
    }

    void periodIsStored()
    {
        QSettings store = ProgramSettings();
        store.clear();
        store.sync();
        WriteRecorderPeriod(250);
        // sync also reloads, so this object sees what WriteRecorderPeriod stored under
        // "Recorder/Period".
        store.sync();
        QCOMPARE(store.value(QStringLiteral("Recorder/Period")).toInt(), 250);
        QCOMPARE(ReadRecorderPeriod(), 250);
    }
};

// The settings go to a temporary folder before anything can read the real ones.
int main(int argc, char** argv)
{
    // The sandbox outlives every test, and XDG_CONFIG_HOME is set before the application object
    // exists.
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    QCoreApplication app(argc, argv);
    TestRecorder tc;
    // A custom main replaces QTEST_MAIN, so this macro is called here to record the source path
    // the way QTEST_MAIN would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_recorder.moc"
