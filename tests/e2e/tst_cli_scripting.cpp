// linkora-cli as a script or a cron job runs it: the built program against the simulator
// on a pseudo-terminal. The JSON reading for channels that work, are free or fail; exit
// code 3 for a failing sensor; the same JSON under any locale; a log that is never wiped,
// continues its own file, goes to standard output or to JSON lines, keeps its period and
// survives lost replies.

#include "Scenarios.h"
#include "SimProcess.h"
#include "platform/AppIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// A whole run of the built program may take this long on a loaded machine.
constexpr int RunDeadlineMs = 120000;

// An unreadable or missing file reads as an empty array instead of failing, so the callers' checks
// on its bytes or line count fail on their own.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parses the program's output, warning with the text when it is not JSON; in that case, or when
// the JSON is not an object, it returns an empty object, so every later check on a field fails
// visibly.
QJsonObject Object(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << text;
    return doc.object();
}

// Sets both variables on a copy of the test's environment: LC_ALL outranks any LC_* category
// already set there, and LANG covers programs that read only it.
QProcessEnvironment Locale(const QString& name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), name);
    env.insert(QStringLiteral("LC_ALL"), name);
    return env;
}

// The times of a log's data lines written with --time iso, after its seven header lines.
QList<QDateTime> IsoTimes(const QByteArray& log)
{
    QList<QDateTime> times;
    const QList<QByteArray> lines = log.split('\n');
    // Index 7 is the first data line; blank lines are skipped, and an unparsable first field is
    // still added as an invalid time, so the caller's size and validity checks catch it.
    for (int i = 7; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            times << QDateTime::fromString(QString::fromUtf8(lines[i].split(',').value(0)), Qt::ISODateWithMs);
    return times;
}
} // namespace

// Each test starts its own simulator through Serve and runs the built linkora-cli against its port
// as a separate process; FFaulty is read once in initTestCase and shared by readingHead and
// channelSchema.
class TestCliScripting : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Replaced by every Serve and released by cleanup after each test function.
    std::unique_ptr<TSimProcess> FSim;
    // The pseudo-terminal path of the current simulator, set only after it started; Cli passes it
    // with --port.
    QString FPort;
    QJsonObject FFaulty; // the channels of the faulty scenario as JSON

    // A simulator with fixed readings, on the faulty scenario or the built-in one.
    bool Serve(bool faulty, const QStringList& extra = {})
    {
        // Assigning a new process object releases the previous one.
        FSim = std::make_unique<TSimProcess>();
        QStringList args {QStringLiteral("--pty"), QStringLiteral("--no-drift")};
        if (faulty)
            args << QStringLiteral("--scenario") << FSim->WriteFile(QStringLiteral("faulty.json"), FaultyScenario);
        // The extra arguments, such as --drop and --seed in logSurvivesLostRepliesAtStart, follow
        // the fixed ones; on failure the reason is logged and false makes the caller's QVERIFY
        // fail.
        if (!FSim->Start(args + extra)) {
            qWarning() << FSim->Failure;
            return false;
        }
        FPort = FSim->Path;
        return true;
    }

    // The command comes first, then --port with the current simulator, then the caller's
    // arguments; the environment defaults to the test's own, and Locale replaces it for one run.
    TProgramRun Cli(const QString& command, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        return RunProgram(
            CliBinary(), QStringList {command, QStringLiteral("--port"), FPort} + args, RunDeadlineMs, env);
    }

    // The log file is the first argument after the command, with a period of one second; callers
    // add --count and any mode flags.
    TProgramRun Log(const QString& file, const QStringList& args)
    {
        return Cli(QStringLiteral("log"), QStringList {file, QStringLiteral("--period"), QStringLiteral("1")} + args);
    }

private slots:
    // Reading the faulty scenario's channels once lets the data-driven channelSchema check four
    // channels without four runs of the program.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY2(QFileInfo::exists(CliBinary()), "LINKORA_CLI_BIN must name linkora-cli");
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
        // A log named "-" would land here.
        QVERIFY(QDir::setCurrent(FDir.path()));
        // Serve(true) loads the faulty scenario, which readingHead and channelSchema then inspect
        // through FFaulty.
        QVERIFY(Serve(true));
        const TProgramRun r = Cli(QStringLiteral("channels"), {QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(r.Code, 0);
        // If the output is not JSON, FFaulty stays empty and every check on it fails.
        FFaulty = Object(r.Out);
    }

    void cleanup() { FSim.reset(); }

    void readingHead()
    {
        // Schema and command head every JSON reply; the same two fields are checked for log lines
        // and backup or restore output.
        QCOMPARE(FFaulty.value(QStringLiteral("schema")).toInt(), 1);
        QCOMPARE(FFaulty.value(QStringLiteral("command")).toString(), QStringLiteral("channels"));
        // ISO 8601 with the offset from UTC, close to now.
        const QString time = FFaulty.value(QStringLiteral("time")).toString();
        // Requires three digits of milliseconds and a numeric offset such as +02:00 or -05:00, so
        // a bare trailing Z does not match.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"))
                     .match(time)
                     .hasMatch(),
            qPrintable(time));
        // qAbs accepts a clock difference of up to 300 seconds in either direction.
        QVERIFY(qAbs(QDateTime::fromString(time, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTime())) < 300);
        const QJsonObject gateway = FFaulty.value(QStringLiteral("gateway")).toObject();
        QVERIFY(!gateway.value(QStringLiteral("port")).toString().isEmpty());
        // Address 1 and this firmware text are what the faulty scenario's gateway reports.
        QCOMPARE(gateway.value(QStringLiteral("address")).toInt(), 1);
        QCOMPARE(gateway.value(QStringLiteral("firmware")).toString(), QStringLiteral("V1.09"));
        const QJsonArray lines = FFaulty.value(QStringLiteral("lines")).toArray();
        QCOMPARE(lines.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(lines.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("short circuit"));
        // All 40 channels are listed, free ones included.
        QCOMPARE(FFaulty.value(QStringLiteral("channels")).toArray().size(), 40);
    }

    void channelSchema_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QJsonValue>("family");
        QTest::addColumn<QJsonValue>("temperature");
        // Each row names a channel index and the status, error code, text, family and temperature
        // that channel must report.
        QTest::newRow("reads") << 0 << "ok" << 0 << "OK" << QJsonValue(0x28) << QJsonValue(21.5);
        // A default QJsonValue is null, while Undefined is what value() returns for a missing key;
        // this row expects the temperature key to be absent.
        QTest::newRow("free") << 2 << "free" << 255 << "Free position" << QJsonValue()
                              << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("CRC error") << 1 << "error" << 4 << "CRC error" << QJsonValue(0x28) << QJsonValue();
        QTest::newRow("short circuit") << 20 << "error" << 2 << "Short circuit" << QJsonValue(0x28) << QJsonValue();
    }
    void channelSchema()
    {
        QFETCH(int, channel);
        QFETCH(QString, status);
        QFETCH(int, errorCode);
        QFETCH(QString, errorText);
        QFETCH(QJsonValue, family);
        QFETCH(QJsonValue, temperature);
        const QJsonObject c = FFaulty.value(QStringLiteral("channels")).toArray().at(channel).toObject();
        QCOMPARE(c.value(QStringLiteral("channel")).toInt(), channel);
        QCOMPARE(c.value(QStringLiteral("line")).toInt(), channel < 20 ? 1 : 2);
        QCOMPARE(c.value(QStringLiteral("status")).toString(), status);
        QCOMPARE(c.value(QStringLiteral("errorCode")).toInt(), errorCode);
        QCOMPARE(c.value(QStringLiteral("errorText")).toString(), errorText);
        QCOMPARE(c.value(QStringLiteral("family")), family);
        // A family name is given exactly when the family is, so only the free row expects it null.
        QCOMPARE(c.value(QStringLiteral("familyName")).isNull(), family.isNull());
        // Undefined: a free channel has no values at all; null: a failing one has no reading.
        QCOMPARE(c.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")), temperature);
        // Every channel, free or failing, carries five raw entries.
        QCOMPARE(c.value(QStringLiteral("raw")).toArray().size(), 5);
    }

    // A failing sensor is an error a script can see: exit code 3 when asked for, and no
    // value in the table or the CSV.
    void failingChannels_data()
    {
        QTest::addColumn<bool>("faulty");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("failOnError");
        QTest::addColumn<int>("code");
        // Each format ends with exit code 3 on the faulty scenario when --fail-on-error is given.
        QTest::newRow("faulty json") << true << "json" << true << 3;
        QTest::newRow("faulty csv") << true << "csv" << true << 3;
        QTest::newRow("faulty table") << true << "table" << true << 3;
        // Without the flag the same faulty gateway exits 0, so code 3 comes only from the flag.
        QTest::newRow("faulty, not asked") << true << "csv" << false << 0;
        // The built-in scenario has no failing channel, so the flag alone does not change the exit
        // code.
        QTest::newRow("all well") << false << "csv" << true << 0;
    }
    void failingChannels()
    {
        QFETCH(bool, faulty);
        QFETCH(QString, format);
        QFETCH(bool, failOnError);
        QFETCH(int, code);
        QVERIFY(Serve(faulty));
        QStringList args {QStringLiteral("--format"), format};
        if (failOnError)
            args << QStringLiteral("--fail-on-error");
        const TProgramRun r = Cli(QStringLiteral("channels"), args);
        QCOMPARE(r.Code, code);
        if (!faulty) {
            // On the built-in scenario channel 1 reads 22.8 °C with its error fields zero and OK
            // last.
            QVERIFY(r.Out.contains(QStringLiteral("\n1,28FF0A1B2C3D026E,DS18B20,\"22.8 °C\",0,0,0,0,OK\n")));
            return;
        }
        if (format == QLatin1String("csv")) {
            QVERIFY2(r.Out.contains(QStringLiteral("\n0,28FF0A1B2C3D018C,DS18B20,\"21.5 °C\",0,0,0,0,OK\n")),
                qPrintable(r.Out));
            // A failing channel keeps its ROM code and family, but its value and the four fields
            // after it are empty, with the error text quoted last.
            QVERIFY2(
                r.Out.contains(QStringLiteral("\n1,28FF0A1B2C3D026E,DS18B20,,,,,,\"CRC error\"\n")), qPrintable(r.Out));
            QVERIFY2(r.Out.contains(QStringLiteral("\n20,2803119744AB20D0,DS18B20,,,,,,\"Short circuit\"\n")),
                qPrintable(r.Out));
        } else if (format == QLatin1String("table")) {
            // No failing channel may show a reading of zero in the table.
            QVERIFY2(!r.Out.contains(QStringLiteral("0.0 °C")), qPrintable(r.Out));
            // Each value column of the short-circuited channel shows a dash, separated by runs of
            // spaces.
            QVERIFY(r.Out.contains(
                QRegularExpression(QStringLiteral("\n20 +2803119744AB20D0 +DS18B20 +- +- +- +- +- +Short circuit\n"))));
        }
    }

    // Cron and a login shell print the same JSON; only the texts for people follow the locale.
    void jsonIsTheSameUnderAnyLocale()
    {
        QVERIFY(Serve(false));
        const QStringList json {QStringLiteral("--format"), QStringLiteral("json")};
        // The time differs between runs, so it is removed before comparing; the document is
        // written back with toJson so both outputs compare in one layout.
        auto withoutTime = [](const QString& out) {
            QJsonObject o = Object(out);
            o.remove(QStringLiteral("time"));
            return QJsonDocument(o).toJson();
        };
        const TProgramRun c = Cli(QStringLiteral("channels"), json, Locale(QStringLiteral("C")));
        const TProgramRun de = Cli(QStringLiteral("channels"), json, Locale(QStringLiteral("de_DE.UTF-8")));
        QCOMPARE(c.Code, 0);
        QCOMPARE(de.Code, 0);
        QVERIFY(!withoutTime(c.Out).isEmpty());
        QCOMPARE(withoutTime(de.Out), withoutTime(c.Out));
        // Checked on the raw output of the C-locale run: the number is written with a decimal
        // point, not as text.
        QVERIFY(c.Out.contains(QStringLiteral("\"temperature_c\": 21.5")));
        // The locale does reach the program: its table writes a decimal comma.
        const TProgramRun table = Cli(QStringLiteral("channels"), {}, Locale(QStringLiteral("de_DE.UTF-8")));
        QVERIFY2(table.Out.contains(QStringLiteral("21,5 °C")), qPrintable(table.Out));
    }

    // The cron line of the manual run three times keeps every row; a log is replaced only
    // when asked to.
    void logNeverWipesAFile()
    {
        QVERIFY(Serve(false));
        const QString csv = FDir.filePath(QStringLiteral("cron.csv"));
        // --count 1 writes one row per run, and --append continues the file, as a cron job would.
        const QStringList cron {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--append")};
        for (int run = 1; run <= 3; ++run) {
            const TProgramRun r = Log(csv, cron);
            QVERIFY2(r.Code == 0, qPrintable(r.Err));
            // Seven header lines plus one row per run: 8, 9 and then 10 newlines.
            QCOMPARE(ReadAll(csv).count('\n'), 7 + run);
        }
        const QByteArray three = ReadAll(csv);
        // The header appears once, so an appended run adds no second header.
        QCOMPARE(three.count("Application:"), 1);

        // Without --append or --overwrite an existing log is refused with code 2, and the file is
        // left byte for byte as it was.
        const TProgramRun again = Log(csv, {QStringLiteral("--count"), QStringLiteral("1")});
        QCOMPARE(again.Code, 2);
        QVERIFY2(again.Err.contains(
                     QStringLiteral("%1 exists: add --append to continue it or --overwrite to replace it").arg(csv)),
            qPrintable(again.Err));
        QCOMPARE(ReadAll(csv), three);

        // Asking to append and to overwrite at once is refused with code 2 as well.
        const TProgramRun both = Log(csv, {QStringLiteral("--append"), QStringLiteral("--overwrite")});
        QCOMPARE(both.Code, 2);
        const TProgramRun replaced
            = Log(csv, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--overwrite")});
        QCOMPARE(replaced.Code, 0);
        // Overwriting leaves the seven header lines and one new row.
        QCOMPARE(ReadAll(csv).count('\n'), 8);
    }

    // --append continues only a log of this tool and of the gateway's channels.
    void appendRefusesAForeignFile_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("told");
        // Each row alters a real log by replacing the text in "from" with "to"; "told" is the
        // error text the refused append must give.
        QTest::newRow("another ROM code") << QByteArray("28FF0A1B2C3D026E") << QByteArray("28FF0A1B2C3D0000")
                                          << "is the log of other channels: channel 1 has ROM code 28FF0A1B2C3D0000";
        QTest::newRow("no header") << QByteArray("Application:") << QByteArray("Program:")
                                   << "cannot be continued as a CSV log of this tool: it does not start with the "
                                      "recorder's header";
        QTest::newRow("another separator") << QByteArray(",") << QByteArray(";")
                                           << "its fields are separated by ';', the regional settings now give ','";
    }
    void appendRefusesAForeignFile()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, told);
        QVERIFY(Serve(false));
        // The data tag in the name gives each row its own file.
        const QString csv = FDir.filePath(QStringLiteral("foreign-%1.csv").arg(QTest::currentDataTag()));
        QCOMPARE(Log(csv, {QStringLiteral("--count"), QStringLiteral("1")}).Code, 0);
        QByteArray foreign = ReadAll(csv);
        // If "from" were missing, replace would change nothing and the append would meet an
        // untouched log.
        QVERIFY(foreign.contains(from));
        // replace changes every occurrence, so in the "another separator" row every comma in the
        // file becomes a semicolon.
        foreign.replace(from, to);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(foreign);
        f.close();
        const TProgramRun r = Log(csv, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--append")});
        QCOMPARE(r.Code, 2);
        QVERIFY2(r.Err.contains(told), qPrintable(r.Err));
        // A refused append leaves the altered file exactly as written.
        QCOMPARE(ReadAll(csv), foreign);
    }

    void logToStandardOutput()
    {
        QVERIFY(Serve(false));
        // The file name "-" sends the log to standard output.
        const TProgramRun r = Log(QStringLiteral("-"), {QStringLiteral("--count"), QStringLiteral("2")});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.startsWith(QStringLiteral("Application:,\"LINKORA Tool")), qPrintable(r.Out));
        // Seven header lines and two rows give nine newlines.
        QCOMPARE(r.Out.count(QLatin1Char('\n')), 9);
        // initTestCase made the temporary directory current, so a file called "-" would appear
        // there.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("-"))));
    }

    void jsonLinesLog()
    {
        // The faulty scenario lets each JSON line also show channel 1 failing.
        QVERIFY(Serve(true));
        const QString jsonl = FDir.filePath(QStringLiteral("log.jsonl"));
        const QStringList args {
            QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--count"), QStringLiteral("2")};
        QCOMPARE(Log(jsonl, args).Code, 0);
        // The second run appends two more objects to the same file, one complete JSON object per
        // line, so four lines in all.
        const TProgramRun more = Log(jsonl, QStringList {QStringLiteral("--append")} + args);
        QVERIFY2(more.Code == 0, qPrintable(more.Err));
        const QList<QByteArray> lines = ReadAll(jsonl).trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        for (const QByteArray& line : lines) {
            const QJsonObject o = Object(QString::fromUtf8(line));
            QCOMPARE(o.value(QStringLiteral("schema")).toInt(), 1);
            QCOMPARE(o.value(QStringLiteral("command")).toString(), QStringLiteral("log"));
            const QJsonArray channels = o.value(QStringLiteral("channels")).toArray();
            QCOMPARE(channels.size(), 40);
            QCOMPARE(channels.at(0)
                         .toObject()
                         .value(QStringLiteral("values"))
                         .toObject()
                         .value(QStringLiteral("temperature_c"))
                         .toDouble(),
                21.5);
            QCOMPARE(channels.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        }
        // Appending without --format jsonl onto a JSON-lines file is refused with code 2.
        const TProgramRun csvOntoJson
            = Log(jsonl, {QStringLiteral("--append"), QStringLiteral("--count"), QStringLiteral("1")});
        QCOMPARE(csvOntoJson.Code, 2);
    }

    // The period is in seconds: the samples of a log stand one period apart in its time
    // column, within the slack of a busy machine.
    void samplesStandOnePeriodApart()
    {
        QVERIFY(Serve(false));
        // A period of two seconds and ISO times on standard output give three timed rows for
        // IsoTimes to read.
        const TProgramRun r = Cli(QStringLiteral("log"),
            {QStringLiteral("-"), QStringLiteral("--period"), QStringLiteral("2"), QStringLiteral("--count"),
                QStringLiteral("3"), QStringLiteral("--time"), QStringLiteral("iso")});
        QCOMPARE(r.Code, 0);
        const QList<QDateTime> times = IsoTimes(r.Out.toUtf8());
        QCOMPARE(times.size(), 3);
        for (int i = 1; i < times.size(); ++i) {
            QVERIFY(times[i].isValid());
            // Each parsed time must come out as UTC.
            QCOMPARE(times[i].timeSpec(), Qt::UTC);
            const qint64 ms = times[i - 1].msecsTo(times[i]);
            // The gap may be from 500 ms shorter to 1500 ms longer than the two-second period.
            QVERIFY2(ms >= 1500 && ms <= 3500, qPrintable(QString::number(ms)));
        }
    }

    // A reply lost right at the start is read again; before, it ended the log before its file was made.
    void logSurvivesLostRepliesAtStart_data()
    {
        // Each seed becomes one data row; its value reaches the simulator through --seed.
        QTest::addColumn<QString>("seed");
        for (const char* seed : {"3", "5", "6", "9"})
            QTest::newRow(seed) << QString::fromLatin1(seed);
    }
    void logSurvivesLostRepliesAtStart()
    {
        QFETCH(QString, seed);
        // --drop with 0.1 is passed to the simulator alongside the row's seed.
        QVERIFY(Serve(false, {QStringLiteral("--drop"), QStringLiteral("0.1"), QStringLiteral("--seed"), seed}));
        const QString csv = FDir.filePath(QStringLiteral("drops-%1.csv").arg(seed));
        const TProgramRun r = Log(
            csv, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--retries"), QStringLiteral("3")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // The log must exist with its seven header lines and its one row.
        QCOMPARE(ReadAll(csv).count('\n'), 8);
    }

    // backup and restore answer in JSON too: what was saved and what the gateway took.
    void backupAndRestoreAsJson()
    {
        QVERIFY(Serve(false));
        const QString file = FDir.filePath(QStringLiteral("panel.bin"));
        const TProgramRun backup
            = Cli(QStringLiteral("backup"), {file, QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(backup.Code, 0);
        const QJsonObject saved = Object(backup.Out);
        QCOMPARE(saved.value(QStringLiteral("schema")).toInt(), 1);
        QCOMPARE(saved.value(QStringLiteral("command")).toString(), QStringLiteral("backup"));
        QCOMPARE(saved.value(QStringLiteral("file")).toString(), file);
        // The built-in scenario has 40 channels, 13 of them assigned, and restore must report the
        // same 13.
        QCOMPARE(saved.value(QStringLiteral("channels")).toInt(), 40);
        QCOMPARE(saved.value(QStringLiteral("assigned")).toInt(), 13);
        QCOMPARE(saved.value(QStringLiteral("gateway")).toObject().value(QStringLiteral("address")).toInt(), 1);

        // --yes answers the overwrite question that restore would otherwise need a terminal for.
        const TProgramRun restore = Cli(QStringLiteral("restore"),
            {file, QStringLiteral("--yes"), QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(restore.Code, 0);
        const QJsonObject restored = Object(restore.Out);
        QCOMPARE(restored.value(QStringLiteral("command")).toString(), QStringLiteral("restore"));
        QCOMPARE(restored.value(QStringLiteral("assigned")).toInt(), 13);
        // The result text is the same message the program shows after an import.
        QCOMPARE(restored.value(QStringLiteral("result")).toString(), QStringLiteral("Channels has been overwritten."));
    }

    void everyProgramTellsItsVersion_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("name");
        QTest::newRow("linkora-cli") << CliBinary() << "linkora-cli";
        QTest::newRow("linkora-gateway-sim") << SimulatorBinary() << "linkora-gateway-sim";
        // The GUI program is tested only when its binary is present.
        if (QFileInfo::exists(ToolBinary()))
            QTest::newRow("linkora-tool") << ToolBinary() << "LINKORA Tool";
    }
    void everyProgramTellsItsVersion()
    {
        QFETCH(QString, binary);
        QFETCH(QString, name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI program start where no display is available.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const TProgramRun r = RunProgram(binary, {QStringLiteral("--version")}, RunDeadlineMs, env);
        QCOMPARE(r.Code, 0);
        // The output must be exactly the name, a space, the shared application version and a
        // newline.
        QCOMPARE(
            r.Out, QStringLiteral("%1 %2\n").arg(name, QString::fromLatin1(AppIdentificators::ApplicationVersion)));
    }

    // The relative path resolves against the current temporary directory, where the folder does
    // not exist.
    void missingFolderIsNamedAsGiven()
    {
        QVERIFY(Serve(false));
        const QString csv = QStringLiteral("no-such-folder/today.csv");
        const TProgramRun r = Log(csv, {QStringLiteral("--count"), QStringLiteral("1")});
        // A folder that cannot be written is exit code 1, not the usage code 2.
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("\"%1\"").arg(csv)), qPrintable(r.Err));
        // The message must name the path given, quoted, not another file name.
        QVERIFY2(!r.Err.contains(QStringLiteral("LogFile.csv")), qPrintable(r.Err));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCliScripting)
#include "tst_cli_scripting.moc"
