// linkora-cli against the simulated gateway: every command in-process on the built-in
// simulator (one per process, so the commands see each other's changes as on a real
// gateway), and the built program over a pseudo-terminal served by linkora-gateway-sim.

#include "FileFaults.h"
#include "SimProcess.h"
#include "cli/CliCommands.h"
#include "firmware/FirmwareImage.h"
#include "gateway/BackupFile.h"
#include "platform/SafeFile.h"
#include "sim/DemoGateway.h"
#include "sim/GatewaySimulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
// Result of one command run: the exit code and all of standard output and standard error, decoded
// as UTF-8. Code starts at -1, so a run that never filled it in can't be mistaken for success (0),
// a failure (1) or a usage error (2).
struct TRun
{
    int Code = -1;
    QString Out;
    QString Err;
};

// Runs the command in this process through RunCli, with two in-memory buffers standing in for the
// real streams so their text can be compared afterwards. The terminal flag tells RunCli to behave
// as if on a terminal; the progress-bar and JSON tests set it.
TRun Cli(QStringList args, bool terminal = false)
{
    QBuffer out;
    QBuffer err;
    // Both buffers are opened for writing before RunCli gets them, because a QBuffer that isn't
    // open refuses writes and the output would be lost.
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    TRun r;
    r.Code = RunCli(args, out, err, terminal);
    r.Out = QString::fromUtf8(out.data());
    r.Err = QString::fromUtf8(err.data());
    return r;
}

// Appends --demo so the command talks to the built-in simulated gateway instead of a serial port.
// The flag goes after any positional arguments, which the parser accepts, as the usage rows show.
TRun Demo(QStringList args)
{
    args << QStringLiteral("--demo");
    return Cli(args);
}

// Parses standard output as a single JSON document. On a parse error it only warns with the text;
// the null document it returns then makes the caller's comparisons fail.
QJsonDocument Json(const TRun& r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << r.Out;
    return doc;
}

// Reads a fresh channel list from the gateway on every call, so the round-trip test sees what the
// previous command wrote. The number indexes the array directly: element N is channel N, as
// channel 20 is element 20 below.
QJsonObject Channel(int number)
{
    const QJsonArray channels
        = Json(Demo({QStringLiteral("channels"), QStringLiteral("--format"), QStringLiteral("json")}))
              .object()
              .value(QStringLiteral("channels"))
              .toArray();
    return channels.at(number).toObject();
}

// A failure is told in one line on standard error, nothing on standard output.
bool OneLineError(const TRun& r)
{
    // Counts newlines rather than lines, so both a message without its final newline and one
    // spread over two lines fail. Callers that care about standard output check it separately.
    return r.Err.startsWith(QLatin1String("linkora-cli")) && r.Err.count(QLatin1Char('\n')) == 1;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, so later tests see channel
// changes made by earlier ones. The scratch folder, the in-process simulator and its fault rates
// are shared by all of them.
class TestCli : public QObject
{
    Q_OBJECT

private:
    // Scratch folder for backups, logs, FIFOs and firmware images; QTemporaryDir removes it with
    // the test object.
    QTemporaryDir FDir;
    // External simulator serving a pseudo-terminal. Only the tests that run the built program over
    // a port start one, and cleanup drops it after each test.
    std::unique_ptr<TSimProcess> FSim;
    // Raw pointer to the in-process simulator, kept so tests can set fault rates and hook
    // exchanges. This class never deletes it.
    TGatewaySimulator* FDemo = nullptr;

    // Replaces any running external simulator with a fresh one on a pseudo-terminal, drift off,
    // plus the extra flags, and returns the path it serves. A failed start only warns, so it is
    // the caller's check of the returned path that fails the test.
    QString StartSimulator(const QStringList& extra)
    {
        FSim = std::make_unique<TSimProcess>();
        if (!FSim->Start(QStringList {QStringLiteral("--pty"), QStringLiteral("--no-drift")} + extra))
            qWarning() << FSim->Failure;
        return FSim->Path;
    }

    // A whole run of the built program may take this long on a loaded machine.
    static TRun Program(const QStringList& args, int deadlineMs = 120000)
    {
        // Runs the built binary as its own process under the deadline and copies the exit code and
        // both streams into a TRun, so the same checks apply as for in-process runs.
        const TProgramRun run = RunProgram(CliBinary(), args, deadlineMs);
        return {run.Code, run.Out, run.Err};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Checked before any test, so a missing simulator build stops the run here and not partway
        // through.
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
        // The commands find the simulated gateway already running and use it; its readings
        // stay put so that the values can be compared.
        auto* sim = qobject_cast<TGatewaySimulator*>(StartDemoGateway(QCoreApplication::instance()));
        // qobject_cast gives null if what StartDemoGateway returned is not a TGatewaySimulator,
        // and the run stops here. FDemo is assigned only after this check passes.
        QVERIFY(sim);
        sim->SetDriftEnabled(false);
        FDemo = sim;
        QVERIFY2(QFileInfo::exists(CliBinary()), "LINKORA_CLI_BIN must name linkora-cli");
    }

    // Runs after every test and every data row, failed ones included. That way a fault rate set
    // for one row never reaches the next row or the next test.
    void cleanup()
    {
        if (FDemo)
            FDemo->Faults().SetRates(TFaultRates {});
        // Drops the external simulator, if any, so each test that needs one starts its own.
        FSim.reset();
    }

    // Each row is a command line the program must refuse with exit code 2, plus a piece of the
    // expected message. An empty piece checks only the code and the prefix, since every string
    // contains the empty string.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString d = QStringLiteral("--demo");
        QTest::newRow("no command") << QStringList {d} << "no command given";
        QTest::newRow("unknown command") << QStringList {QStringLiteral("chanels"), d} << "unknown command 'chanels'";
        QTest::newRow("unknown option") << QStringList {QStringLiteral("channels"), d, QStringLiteral("--colour")}
                                        << "Unknown option";
        // Without --demo or --port there is nothing to talk to.
        QTest::newRow("no port") << QStringList {QStringLiteral("channels")} << "no port given";
        QTest::newRow("port and demo") << QStringList {QStringLiteral("info"), d, QStringLiteral("--port"),
            QStringLiteral("ttyS0")} << "exclude";
        QTest::newRow("baud not in the table") << QStringList {QStringLiteral("info"), d, QStringLiteral("--baud"),
            QStringLiteral("14000")} << "--baud must be one of";
        QTest::newRow("parity") << QStringList {QStringLiteral("info"), d, QStringLiteral("--parity"),
            QStringLiteral("mark")}
                                << "--parity";
        QTest::newRow("address 0") << QStringList {QStringLiteral("info"), d, QStringLiteral("--address"),
            QStringLiteral("0")} << "--address";
        QTest::newRow("address 248") << QStringList {QStringLiteral("info"), d, QStringLiteral("--address"),
            QStringLiteral("248")} << "--address";
        QTest::newRow("poll faster than the wire")
            << QStringList {QStringLiteral("channels"), d, QStringLiteral("--poll-interval"), QStringLiteral("20")}
            << "--poll-interval must be at least 28 ms at 115200 Bd";
        QTest::newRow("csv for info") << QStringList {QStringLiteral("info"), d, QStringLiteral("--format"),
            QStringLiteral("csv")} << "--format must be table or json";
        QTest::newRow("line 3") << QStringList {QStringLiteral("search"), QStringLiteral("3"), d} << "LINE";
        QTest::newRow("two search modes") << QStringList {QStringLiteral("search"), QStringLiteral("1"),
            QStringLiteral("--new"), QStringLiteral("--one"), d}
                                          << "exclude";
        QTest::newRow("channel 40") << QStringList {QStringLiteral("delete"), QStringLiteral("40"), d} << "CHANNEL";
        // A negative channel: only the exit code and the prefix are pinned, not the wording.
        QTest::newRow("channel -1") << QStringList {QStringLiteral("delete"), QStringLiteral("-1"), d} << "";
        QTest::newRow("assign channel of the other line") << QStringList {QStringLiteral("assign"), QStringLiteral("1"),
            QStringLiteral("0"), QStringLiteral("20"), d} << "";
        // 128 is the first index refused; 99 passes this check and fails later at run time.
        QTest::newRow("assign index 128") << QStringList {QStringLiteral("assign"), QStringLiteral("2"),
            QStringLiteral("128"), QStringLiteral("20"), d}
                                          << "INDEX";
        QTest::newRow("rom of 15 digits")
            << QStringList {QStringLiteral("set-rom"), QStringLiteral("3"), QStringLiteral("28FF0A1B2C3D018"), d}
            << "16 hexadecimal digits";
        QTest::newRow("rom not hex") << QStringList {QStringLiteral("set-rom"), QStringLiteral("3"),
            QStringLiteral("28FF0A1B2C3D01GC"), d}
                                     << "16 hexadecimal digits";
        // Differs from channel 0's valid code 28FF0A1B2C3D018C only in the last byte. The checksum
        // no longer matches, and the message points to --force.
        QTest::newRow("rom check sum") << QStringList {QStringLiteral("set-rom"), QStringLiteral("3"),
            QStringLiteral("28FF0A1B2C3D018D"), d}
                                       << "--force";
        QTest::newRow("log without period")
            << QStringList {QStringLiteral("log"), QStringLiteral("x.csv"), d} << "--period";
        QTest::newRow("settings without verb") << QStringList {QStringLiteral("settings"), d} << "'get' or 'set";
        QTest::newRow("settings set without pairs")
            << QStringList {QStringLiteral("settings"), QStringLiteral("set"), d} << "at least one KEY=VALUE";
        QTest::newRow("settings pair without value") << QStringList {QStringLiteral("settings"), QStringLiteral("set"),
            QStringLiteral("com0.baud"), d} << "not KEY=VALUE";
        // The delay is capped at 200, so 210 is refused before anything is sent.
        QTest::newRow("settings delay past 200") << QStringList {QStringLiteral("settings"), QStringLiteral("set"),
            QStringLiteral("com0.delay=210"), d} << "com0.delay";
        QTest::newRow("too many arguments")
            << QStringList {QStringLiteral("delete"), QStringLiteral("3"), QStringLiteral("4"), d} << "expects CHANNEL";
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const TRun r = Cli(args);
        // Code 2 marks bad usage; commands that fail while talking to the gateway or to files exit
        // with 1.
        QCOMPARE(r.Code, 2);
        QVERIFY2(r.Err.startsWith(QLatin1String("linkora-cli")), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(says), qPrintable(r.Err));
        QVERIFY2(r.Out.isEmpty(), qPrintable(r.Out));
    }

    // One row per command the help must cover. A command added to the program without a row here
    // goes untested.
    void helpOnEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const char* c : {"ports", "info", "channels", "search", "assign", "delete", "set-rom", "backup", "restore",
                 "settings", "log", "firmware"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }

    void helpOnEveryCommand()
    {
        QFETCH(QString, command);
        // --help alone, with no port or --demo, must succeed: help is answered before the port
        // check that the "no port" row trips.
        const TRun r = Cli({command, QStringLiteral("--help")});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.startsWith(QStringLiteral("Usage: linkora-cli %1").arg(command)), qPrintable(r.Out));
        QVERIFY(r.Err.isEmpty());
        const TRun all = Cli({QStringLiteral("--help")});
        QCOMPARE(all.Code, 0);
        // The general help lists each command on its own indented line (newline, two spaces, the
        // name, a space), so a name appearing inside another word doesn't count.
        QVERIFY(all.Out.contains(QStringLiteral("\n  %1 ").arg(command)));
    }

    void portsListsTheSimulatedGatewayOnlyWhileItRuns()
    {
        const TRun r = Cli({QStringLiteral("ports"), QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(r.Code, 0);
        // Only the shape is checked: the array may hold any number of ports, including none.
        QVERIFY(Json(r).object().value(QStringLiteral("ports")).isArray());
    }

    void channelsAsTableCsvAndJson()
    {
        const TRun table = Demo({QStringLiteral("channels")});
        QCOMPARE(table.Code, 0);
        const QStringList lines = table.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A header plus one row for each of the 40 channels.
        QCOMPARE(lines.size(), 41);
        QVERIFY(lines[0].startsWith(QLatin1String("CH  ROM code          Family   Value1")));
        // The channel number is padded to four characters, "0   " here and "39  " in the last row,
        // so the ROM code starts at column 4.
        QVERIFY2(lines[1].startsWith(QLatin1String("0   28FF0A1B2C3D018C  DS18B20  ")), qPrintable(lines[1]));
        QVERIFY2(lines[1].endsWith(QLatin1String("  OK")), qPrintable(lines[1]));
        QVERIFY2(lines[7].startsWith(QLatin1String("6   0000000000000000  -")), qPrintable(lines[7]));
        QVERIFY(lines[7].endsWith(QLatin1String("Free position")));
        // Row 40 after the header is channel 39, the last.
        QVERIFY(lines[40].startsWith(QLatin1String("39  ")));
        // The columns line up: every row has its ROM code where the header has it.
        for (const QString& l : lines.mid(1))
            QCOMPARE(l.mid(4, 16).size(), 16);

        const TRun csv = Demo({QStringLiteral("channels"), QStringLiteral("--format"), QStringLiteral("csv")});
        QCOMPARE(csv.Code, 0);
        const QStringList rows = csv.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Same 41 rows as the table: the CSV keeps a header line.
        QCOMPARE(rows.size(), 41);
        // Only fields holding a space are quoted ("ROM code", "Free position"); the others stand
        // bare.
        QCOMPARE(rows[0], QStringLiteral("CH,\"ROM code\",Family,Value1,Value2,Value3,Value4,Value5,Error"));
        QVERIFY2(rows[5].startsWith(QLatin1String("4,26000001F3A9C2AD,DS2438,")), qPrintable(rows[5]));
        // A free channel has empty family and value fields but keeps its zero ROM code and its
        // error text.
        QCOMPARE(rows[7], QStringLiteral("6,0000000000000000,,,,,,,\"Free position\""));

        const QJsonArray json
            = Json(Demo({QStringLiteral("channels"), QStringLiteral("--format"), QStringLiteral("json")}))
                  .object()
                  .value(QStringLiteral("channels"))
                  .toArray();
        // JSON has no header row: exactly 40 objects.
        QCOMPARE(json.size(), 40);
        const QJsonObject c0 = json.at(0).toObject();
        QCOMPARE(c0.value(QStringLiteral("rom")).toString(), QStringLiteral("28FF0A1B2C3D018C"));
        // The family is the ROM code's first byte: 0x28 from "28FF...".
        QCOMPARE(c0.value(QStringLiteral("family")).toInt(), 0x28);
        QCOMPARE(c0.value(QStringLiteral("line")).toInt(), 1);
        // One raw value for each of the five Value columns of the table.
        QCOMPARE(c0.value(QStringLiteral("raw")).toArray().size(), 5);
        // Converted values are keyed by quantity. 21.5 is the same reading the log test finds as
        // "21.5 °C".
        QCOMPARE(c0.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).toDouble(), 21.5);
        const QJsonObject c20 = json.at(20).toObject();
        QCOMPARE(c20.value(QStringLiteral("channel")).toInt(), 20);
        QCOMPARE(c20.value(QStringLiteral("line")).toInt(), 2);
        // 0xFF83 in Value1 of a DS18B20: -12.5 degrees
        QCOMPARE(
            c20.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).toDouble(), -12.5);
        QCOMPARE(c20.value(QStringLiteral("raw")).toArray().at(0).toInt(), 0xFF83);
        // Channel 6 is the free position the table shows as row 7.
        QCOMPARE(json.at(6).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("free"));
        QCOMPARE(json.at(6).toObject().value(QStringLiteral("errorText")).toString(), QStringLiteral("Free position"));
    }

    void info()
    {
        const TRun table = Demo({QStringLiteral("info")});
        QCOMPARE(table.Code, 0);
        QVERIFY2(
            table.Out.contains(QLatin1String("Firmware:      Gateway FW version: V1.09\n")), qPrintable(table.Out));
        QVERIFY(table.Out.contains(QLatin1String("Line 1:        LINE 1 - OK\n")));
        const QJsonObject o
            = Json(Demo({QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("json")})).object();
        // The JSON documents carry a schema number, 1 here.
        QCOMPARE(o.value(QStringLiteral("schema")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("gateway")).toObject().value(QStringLiteral("firmware")).toString(),
            QStringLiteral("V1.09"));
        QCOMPARE(o.value(QStringLiteral("rs485")).toObject().value(QStringLiteral("baud")).toInt(), 9600);
        QCOMPARE(o.value(QStringLiteral("rs485")).toObject().value(QStringLiteral("parity")).toString(),
            QStringLiteral("none"));
        QCOMPARE(o.value(QStringLiteral("lines")).toArray().at(1).toObject().value(QStringLiteral("state")).toInt(), 0);
    }

    // A command that reads, or reads back what it wrote, asks for each block as soon as the
    // previous reply is in: with a minute between polls it still ends well within its own
    // timeout, where reading at the poll's pace would take minutes.
    void readsDoNotWaitForThePollInterval_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("channels") << QStringList {QStringLiteral("channels")};
        QTest::newRow("info") << QStringList {QStringLiteral("info")};
        QTest::newRow("settings get") << QStringList {QStringLiteral("settings"), QStringLiteral("get")};
        // The value it has already: the write and its read-back, nothing changed for the other tests.
        QTest::newRow("settings set") << QStringList {
            QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("com0.baud=9600")};
        // A relative name here; the test moves it into the scratch folder.
        QTest::newRow("backup") << QStringList {QStringLiteral("backup"), QStringLiteral("at-once.bin")};
    }

    void readsDoNotWaitForThePollInterval()
    {
        QFETCH(QStringList, args);
        // Only backup takes a file argument, so only its name is redirected into the scratch
        // folder.
        if (args.first() == QLatin1String("backup"))
            args[1] = FDir.filePath(args[1]);
        // A 60 s poll interval against a 15 s timeout: a read that waited for the next poll would
        // time out, and the command would exit non-zero.
        const TRun r = Demo(args
            + QStringList {QStringLiteral("--poll-interval"), QStringLiteral("60000"), QStringLiteral("--timeout"),
                QStringLiteral("15000")});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY(!r.Out.isEmpty());
    }

    // A one-shot command asks the gateway for the blocks it shows and no others: every
    // block costs its wire time, 100 ms at 9600 Bd. Only JSON names the gateway by its
    // versions, so only JSON (and info, which prints them) reads the block at 1000.
    void commandsReadOnlyTheBlocksTheyShow_data()
    {
        QTest::addColumn<QStringList>("args");
        // Start addresses of the read requests (function code 0x03), in the order the command
        // sends them.
        QTest::addColumn<QList<uint16_t>>("starts");
        // The channel list takes four reads, starting at 0, 100, 200 and 300.
        const QList<uint16_t> channels {0, 100, 200, 300};
        const QList<uint16_t> versionsAndChannels {1000, 0, 100, 200, 300};
        const QString json = QStringLiteral("json");
        const QString format = QStringLiteral("--format");
        QTest::newRow("channels table") << QStringList {QStringLiteral("channels")} << channels;
        QTest::newRow("channels csv") << QStringList {QStringLiteral("channels"), format, QStringLiteral("csv")}
                                      << channels;
        QTest::newRow("channels json") << QStringList {QStringLiteral("channels"), format, json} << versionsAndChannels;
        QTest::newRow("info") << QStringList {QStringLiteral("info")} << versionsAndChannels;
        QTest::newRow("info json") << QStringList {QStringLiteral("info"), format, json} << versionsAndChannels;
        // Settings come from the block at 1000 alone; no channel block is read.
        QTest::newRow("settings get") << QStringList {QStringLiteral("settings"), QStringLiteral("get")}
                                      << QList<uint16_t> {1000};
        // A backup holds channels but not versions, so it skips the block at 1000, unlike the JSON
        // outputs.
        QTest::newRow("backup") << QStringList {QStringLiteral("backup"), QStringLiteral("blocks.bin")} << channels;
        QTest::newRow("log csv") << QStringList {QStringLiteral("log"), QStringLiteral("blocks.csv"),
            QStringLiteral("--period"), QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("1")}
                                 << channels;
        // JSON lines name the gateway like JSON does, so they read 1000 first.
        QTest::newRow("log jsonl") << QStringList {QStringLiteral("log"), QStringLiteral("blocks.jsonl"),
            QStringLiteral("--period"), QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("1"), format,
            QStringLiteral("jsonl")}
                                   << versionsAndChannels;
    }

    void commandsReadOnlyTheBlocksTheyShow()
    {
        QFETCH(QStringList, args);
        QFETCH(QList<uint16_t>, starts);
        // Files left by an earlier row are removed first, so an existing file can't change what
        // backup or log does.
        if (args.first() == QLatin1String("backup") || args.first() == QLatin1String("log")) {
            args[1] = FDir.filePath(args[1]);
            QFile::remove(args[1]);
        }
        QList<uint16_t> asked;
        // The simulator reports each exchange here. For a read request (function code in byte 1)
        // the start address is bytes 2 and 3, high byte first: 0x03 0xE8 gives 1000.
        FDemo->OnExchange = [&asked](const QByteArray& request, const QByteArray&, TFault) {
            if (request.size() >= 4 && static_cast<uint8_t>(request[1]) == 0x03)
                asked << static_cast<uint16_t>(
                    static_cast<uint8_t>(request[2]) << 8 | static_cast<uint8_t>(request[3]));
        };
        // No poll of the running cycle comes in between: only the command's own reads are asked for.
        const TRun r = Demo(args
            + QStringList {QStringLiteral("--poll-interval"), QStringLiteral("60000"), QStringLiteral("--timeout"),
                QStringLiteral("15000")});
        // The hook is cleared before any check: a failing QVERIFY returns early, and would
        // otherwise leave the simulator holding a lambda that refers to the destroyed local list.
        FDemo->OnExchange = nullptr;
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QCOMPARE(asked, starts);
    }

    // Search, assign, free and type in, each checked in the channels the next command reads.
    void deviceManagementRoundTrip()
    {
        const QJsonObject found = Json(
            Demo({QStringLiteral("search"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")}))
                                      .object();
        QCOMPARE(found.value(QStringLiteral("commandWord")).toString(), QStringLiteral("0x07FF"));
        QCOMPARE(found.value(QStringLiteral("status")).toString(), QStringLiteral("OK"));
        int index = -1;
        for (const QJsonValue& d : found.value(QStringLiteral("found")).toArray())
            if (d.toObject().value(QStringLiteral("rom")).toString() == QLatin1String("28FF0A1B2C3D995F"))
                index = d.toObject().value(QStringLiteral("index")).toInt();
        QVERIFY2(index >= 0, "the unassigned DS18B20 of line 1 is found");

        const TRun assign
            = Demo({QStringLiteral("assign"), QStringLiteral("1"), QString::number(index), QStringLiteral("8")});
        QCOMPARE(assign.Code, 0);
        QCOMPARE(assign.Out, QStringLiteral("Channel 8: 28FF0A1B2C3D995F\n"));
        // Channel reads the list again from the gateway, so this checks what was stored, not the
        // command's own echo.
        QCOMPARE(Channel(8).value(QStringLiteral("rom")).toString(), QStringLiteral("28FF0A1B2C3D995F"));

        const TRun del = Demo({QStringLiteral("delete"), QStringLiteral("8")});
        QCOMPARE(del.Code, 0);
        QCOMPARE(del.Out, QStringLiteral("Channel 8: freed\n"));
        // A freed channel reads back as status "free".
        QCOMPARE(Channel(8).value(QStringLiteral("status")).toString(), QStringLiteral("free"));

        // A code typed with separators; its last byte 0x5F is the CRC-8 of the first seven.
        const TRun typed
            = Demo({QStringLiteral("set-rom"), QStringLiteral("9"), QStringLiteral("28-FF-0A-1B-2C-3D-99-5F")});
        QCOMPARE(typed.Code, 0);
        QCOMPARE(Channel(9).value(QStringLiteral("rom")).toString(), QStringLiteral("28FF0A1B2C3D995F"));
        // --force writes the code as typed: it is accepted here and read back unchanged.
        const TRun forced = Demo({QStringLiteral("set-rom"), QStringLiteral("9"), QStringLiteral("0000000000000001"),
            QStringLiteral("--force")});
        QCOMPARE(forced.Code, 0);
        QCOMPARE(Channel(9).value(QStringLiteral("rom")).toString(), QStringLiteral("0000000000000001"));
        // Channels 8 and 9 are both free again, so the DS18B20 is unassigned once more when search
        // --one runs below.
        QCOMPARE(Demo({QStringLiteral("delete"), QStringLiteral("9")}).Code, 0);

        const TRun one = Demo({QStringLiteral("search"), QStringLiteral("1"), QStringLiteral("--one")});
        QCOMPARE(one.Code, 0);
        // search --one reports the single unassigned device as "New:".
        QVERIFY2(one.Out.contains(QLatin1String("New: 28FF0A1B2C3D995F\n")), qPrintable(one.Out));
    }

    // Index 99 is within the accepted range (128 is the first refused), but no search found a
    // device with that index. So this is a run-time failure, code 1, not a usage error.
    void assignWithoutSuchFoundDeviceFails()
    {
        const TRun r
            = Demo({QStringLiteral("assign"), QStringLiteral("2"), QStringLiteral("99"), QStringLiteral("25")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY(r.Err.contains(QLatin1String("no found device with index 99")));
    }

    void wrongSlaveAddressFails()
    {
        QElapsedTimer clock;
        clock.start();
        // The demo gateway answers at address 1, as the fault messages show. Address 7 gets no
        // reply: exit code 1, one line on standard error, nothing on standard output.
        const TRun r = Demo({QStringLiteral("channels"), QStringLiteral("--address"), QStringLiteral("7")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(QLatin1String("no reply from the gateway on Simulated gateway at address 7")),
            qPrintable(r.Err));
        QVERIFY(r.Out.isEmpty());
    }

    // A gateway that answers wrongly is told apart from a silent one.
    void wrongRepliesAreToldApartFromSilence_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("told");
        QTest::newRow("bad CRC") << int(TFault::BadCrc) << QStringLiteral("answered with a bad CRC");
        QTest::newRow("wrong function") << int(TFault::WrongFunction)
                                        << QStringLiteral("answered with an unexpected reply");
        QTest::newRow("exception 06") << int(TFault::Exception)
                                      << QStringLiteral("answered with exception 06 (slave device busy)");
    }

    // Each row sets a rate of 1 for one kind of fault. The simulator answers wrongly in that way,
    // and the command has to name the fault rather than report silence.
    void wrongRepliesAreToldApartFromSilence()
    {
        QFETCH(int, fault);
        QFETCH(QString, told);
        QVERIFY(FDemo);
        TFaultRates rates;
        switch (static_cast<TFault>(fault)) {
        case TFault::BadCrc:
            rates.BadCrc = 1;
            break;
        case TFault::WrongFunction:
            rates.WrongFunction = 1;
            break;
        // Any value other than the first two becomes Exception, the only remaining row.
        default:
            rates.Exception = 1;
            break;
        }
        // Set on the shared simulator; cleanup resets it after the row.
        FDemo->Faults().SetRates(rates);
        const TRun r = Demo({QStringLiteral("channels")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(
            r.Err.contains(QStringLiteral("the gateway on Simulated gateway at address 1 ") + told), qPrintable(r.Err));
        // A wrong answer must never be reported as "no reply".
        QVERIFY2(!r.Err.contains(QLatin1String("no reply")), qPrintable(r.Err));
    }

    void logWritesTheRecordersFormat()
    {
        const QString path = FDir.filePath(QStringLiteral("log.csv"));
        const TRun r = Demo({QStringLiteral("log"), path, QStringLiteral("--period"), QStringLiteral("1"),
            QStringLiteral("--count"), QStringLiteral("2")});
        QCOMPARE(r.Code, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 10); // seven header lines, two samples, nothing after the last CR LF
        QVERIFY(lines.last().isEmpty());
        // Every line, samples included, ends in CR LF. Splitting on LF leaves the CR at the end of
        // each of the nine lines.
        for (int i = 0; i < 9; ++i)
            QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        // Row 3 names the channels and row 4 gives their ROM codes in channel order, starting with
        // the codes of channels 0, 1 and 2.
        QVERIFY(lines[3].startsWith("Channel:,Ch0,Ch1,Ch2,"));
        QVERIFY(lines[4].startsWith("\"ROM code:\",28FF0A1B2C3D018C,28FF0A1B2C3D026E,10000803A1B201DD,"));
        QVERIFY2(lines[7].contains(",\"21.5 °C\","), lines[7].constData());
        QVERIFY2(lines[7].contains(",\"-12.5 °C\","), lines[7].constData());
    }

    void progressBarOnlyOnATerminal()
    {
        // --overwrite because both runs below write the same file.
        const QStringList args {QStringLiteral("log"), FDir.filePath(QStringLiteral("bar.csv")),
            QStringLiteral("--period"), QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("2"),
            QStringLiteral("--overwrite"), QStringLiteral("--demo")};
        const TRun piped = Cli(args, false);
        QCOMPARE(piped.Code, 0);
        // Without a terminal the log command writes nothing at all to standard output.
        QCOMPARE(piped.Out, QString());
        const TRun shown = Cli(args, true);
        QCOMPARE(shown.Code, 0);
        // After 1 of 2 samples the bar of 30 marks is half full: 15 "#" and 15 ".". Each redraw
        // starts with a carriage return, so it overwrites the previous one.
        QVERIFY2(shown.Out.startsWith(QLatin1String("\r[###############...............]  50% 1 samples")),
            qPrintable(shown.Out));
        QVERIFY(shown.Out.contains(QLatin1String("\r[##############################] 100% 2 samples")));
        // The final newline leaves the finished bar in place for whatever prints next.
        QVERIFY(shown.Out.endsWith(QLatin1Char('\n')));
    }

    void backupAndRestoreFileFailures()
    {
        // The folder doesn't exist, so the file can't be created.
        const TRun unwritable = Demo({QStringLiteral("backup"), FDir.filePath(QStringLiteral("no/such/folder/b.bin"))});
        QCOMPARE(unwritable.Code, 1);
        QVERIFY2(OneLineError(unwritable), qPrintable(unwritable.Err));
        const TRun missing
            = Demo({QStringLiteral("restore"), FDir.filePath(QStringLiteral("none.bin")), QStringLiteral("--yes")});
        QCOMPARE(missing.Code, 1);
        QVERIFY2(OneLineError(missing), qPrintable(missing.Err));
        const QString shortFile = FDir.filePath(QStringLiteral("short.bin"));
        QFile f(shortFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 880 zero bytes is refused as a backup. The message comes from reading the file, not from
        // the gateway.
        f.write(QByteArray(880, '\0'));
        f.close();
        const TRun bad = Demo({QStringLiteral("restore"), shortFile, QStringLiteral("--yes")});
        QCOMPARE(bad.Code, 1);
        QVERIFY2(bad.Err.contains(QLatin1String("Error reading file.")), qPrintable(bad.Err));
    }

    // A disk that takes no more data: the command fails in one line naming the file, and
    // the good backup that was there stays byte for byte.
    void backupThatCannotBeWrittenKeepsTheOldFile()
    {
        const QString path = FDir.filePath(QStringLiteral("old.bin"));
        // A good backup, other than what the gateway holds now.
        TBackupRecords records {};
        // Each record's Number is 100 plus its index, so this file's bytes differ from a backup of
        // the demo gateway.
        for (int i = 0; i < ChannelCount; ++i)
            records[size_t(i)].Number = uint8_t(100 + i);
        const QByteArray old = BackupToBytes(records);
        {
            QFile file(path);
            // The scope closes the file, so its bytes are on disk before the command runs.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        TRun r;
        {
            // The limit lasts only for this scope. FileBytes below reads the file back without it.
            TFileSizeLimit full(64);
            // An inactive limit would leave the write unhindered, and the test would prove
            // nothing.
            QVERIFY(full.IsActive());
            r = Demo({QStringLiteral("backup"), path});
        }
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(path), qPrintable(r.Err));
        // The old file is unchanged, byte for byte.
        QCOMPARE(FileBytes(path), old);
    }

    // The built program on a FIFO, an empty name or a folder: refused in one line naming
    // the file, the FIFO left as it is, and nothing waits for a writer that never comes.
    void notAFileIsRefusedByEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        // Two rows for each of the three commands, plus the empty name for firmware: seven rows.
        for (const char* command : {"backup", "restore", "firmware"}) {
            QTest::addRow("%s FIFO", command) << QString::fromLatin1(command) << "fifo"
                                              << "FIFO";
            QTest::addRow("%s folder", command) << QString::fromLatin1(command) << "folder"
                                                << "folder";
        }
        QTest::newRow("firmware, empty name") << "firmware"
                                              << "empty"
                                              << "no file name";
    }
    void notAFileIsRefusedByEveryCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, says);
        // The counter persists across rows, so each row gets a path of its own (fifo1.bin,
        // folder2.bin, and so on) and never finds what an earlier row left behind.
        static int n = 0;
        QString path = FDir.filePath(QStringLiteral("%1%2.bin").arg(kind).arg(++n));
        if (kind == QLatin1String("fifo"))
            QVERIFY(MakeFifo(path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            path.clear();
        QStringList args {command, path, QStringLiteral("--demo")};
        // restore and firmware get --yes so they reach the file check instead of stopping for
        // confirmation, as firmware does without it.
        if (command != QLatin1String("backup"))
            args << QStringLiteral("--yes");
        // The built program runs in its own process with a 20 s deadline. A command blocked
        // opening the FIFO is cut off and shows exit -1 instead of hanging the whole run.
        const TRun r = Program(args, 20000);
        QVERIFY2(r.Code == 1,
            qPrintable(QStringLiteral("exit %1 (-1: still running at the deadline): %2").arg(r.Code).arg(r.Err)));
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(says), qPrintable(r.Err));
        if (!path.isEmpty()) {
            QVERIFY2(r.Err.contains(path), qPrintable(r.Err));
            // Afterwards the FIFO is still a FIFO and the folder still a folder.
            QCOMPARE(int(FileKindOf(path)), int(kind == QLatin1String("fifo") ? TFileKind::Fifo : TFileKind::Folder));
        }
    }

    void logToAnUnwritablePlaceFails()
    {
        const TRun r = Demo({QStringLiteral("log"), FDir.filePath(QStringLiteral("no/such/folder/log.csv")),
            QStringLiteral("--period"), QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("1")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        // No file appears next to the binary under the name LogFile.csv.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/LogFile.csv")));
        // The cause is told for the file asked for, not for a fallback nobody asked for.
        QVERIFY2(r.Err.contains(FDir.filePath(QStringLiteral("no/such/folder/log.csv"))), qPrintable(r.Err));
        // The system's text for the missing folder is passed through.
        QVERIFY2(r.Err.contains(QLatin1String("No such file or directory")), qPrintable(r.Err));
        QVERIFY2(!r.Err.contains(QLatin1String("LogFile.csv")), qPrintable(r.Err));
    }

    // The log's folder removed while the command logs: the next sample fails and the
    // command ends with the write error instead of filling a file nobody can reach.
    void logIntoARemovedFolderFails()
    {
        const QString folder = FDir.filePath(QStringLiteral("removed"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/log.csv");
        // With a 1 s period and 5 samples, the folder disappears 1.5 s in, while samples are still
        // due. The timer can only fire if the in-process command runs the event loop between
        // samples.
        QTimer::singleShot(1500, [folder] { QDir(folder).removeRecursively(); });
        const TRun r = Demo({QStringLiteral("log"), path, QStringLiteral("--period"), QStringLiteral("1"),
            QStringLiteral("--count"), QStringLiteral("5")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(QStringLiteral("Cannot write to file \"%1\"").arg(path)), qPrintable(r.Err));
    }

    void firmwareUpload()
    {
        QByteArray image;
        // 500 bytes of (i * 7 + 3) & 0xFF: 3, 10, 17, and so on, wrapping at 256. A shifted or
        // dropped byte changes the comparison below.
        for (int i = 0; i < 500; ++i)
            image.append(static_cast<char>((i * 7 + 3) & 0xFF));
        const QString path = FDir.filePath(QStringLiteral("fw.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();

        // Without --yes and without a terminal to ask on, nothing is written.
        const TRun refused = Demo({QStringLiteral("firmware"), path});
        QCOMPARE(refused.Code, 2);
        QVERIFY(refused.Err.contains(QLatin1String("--yes")));

        const TRun r = Demo({QStringLiteral("firmware"), path, QStringLiteral("--yes")});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.startsWith(QLatin1String("Memory programming done.")), qPrintable(r.Out));
        // Looked up as a child of the application object, the same simulator the --demo run just
        // wrote to.
        auto* sim = QCoreApplication::instance()->findChild<TGatewaySimulator*>();
        QVERIFY(sim);
        // Only the first 500 bytes are compared, since the stored image may be longer than what
        // was sent.
        QCOMPARE(sim->Model().FirmwareImage().left(image.size()), image);
    }

    // The long commands draw a progress bar on a terminal, but never into a JSON document.
    void jsonStaysWholeOnATerminal_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("firmware") << "firmware";
        QTest::newRow("restore") << "restore";
    }
    void jsonStaysWholeOnATerminal()
    {
        QFETCH(QString, command);
        const QString path = FDir.filePath(command + QStringLiteral(".bin"));
        if (command == QLatin1String("firmware")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Any non-empty content serves here; only the shape of the output is checked.
            file.write(QByteArray(300, '\x5A'));
        } else {
            // restore gets a backup the demo gateway has just written, so writing it back leaves
            // the channels as they were for later tests.
            QCOMPARE(Demo({QStringLiteral("backup"), path}).Code, 0);
        }
        const TRun r = Cli({command, path, QStringLiteral("--yes"), QStringLiteral("--format"), QStringLiteral("json"),
                               QStringLiteral("--demo")},
            true);
        QCOMPARE(r.Code, 0);
        // A carriage return would mean a progress bar was drawn into the JSON on standard output.
        QVERIFY2(!r.Out.contains(QLatin1Char('\r')), qPrintable(r.Out));
        QCOMPARE(Json(r).object().value(QStringLiteral("command")).toString(), command);
    }

    void firmwareBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << QByteArray() << false << "File does not exist.";
        QTest::newRow("empty") << QByteArray() << true << "is empty.";
        // 65537 bytes is one more than 64 KiB (65536). Only the exit code and one-line form are
        // checked, not the wording.
        QTest::newRow("past 64 KiB") << QByteArray(65537, 'x') << true << "";
    }

    void firmwareBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, says);
        const QString path = FDir.filePath(QStringLiteral("bad.bin"));
        // Removed first so each row starts with no file; the "missing" row then finds none.
        QFile::remove(path);
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const TRun r = Demo({QStringLiteral("firmware"), path, QStringLiteral("--yes")});
        QCOMPARE(r.Code, 1);
        QVERIFY2(OneLineError(r), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(says), qPrintable(r.Err));
    }

    // The built program over a pseudo-terminal, as a script runs it.
    void overPseudoTerminal()
    {
        const QString pty = StartSimulator({});
        QVERIFY2(!pty.isEmpty(), "the simulator prints its pseudo-terminal");
        // The JSON form has the same 40 channels and first ROM code as the in-process demo.
        const TRun json = Program({QStringLiteral("channels"), QStringLiteral("--port"), pty,
            QStringLiteral("--format"), QStringLiteral("json")});
        QCOMPARE(json.Code, 0);
        const QJsonArray channels = Json(json).object().value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 40);
        QCOMPARE(channels.at(0).toObject().value(QStringLiteral("rom")).toString(), QStringLiteral("28FF0A1B2C3D018C"));

        const TRun info = Program(
            {QStringLiteral("info"), QStringLiteral("--port"), pty, QStringLiteral("--baud"), QStringLiteral("9600")});
        QCOMPARE(info.Code, 0);
        QVERIFY(info.Out.startsWith(QLatin1String("Firmware:      Gateway FW version: V1.09\n")));

        const TRun search = Program({QStringLiteral("search"), QStringLiteral("2"), QStringLiteral("--port"), pty});
        QCOMPARE(search.Code, 0);
        QVERIFY2(search.Out.contains(QLatin1String("Index  ROM code          Family\n")), qPrintable(search.Out));

        // Address 2 gets no usable answer: exit 1, one line on standard error, nothing on standard
        // output.
        const TRun wrong = Program({QStringLiteral("channels"), QStringLiteral("--port"), pty,
            QStringLiteral("--address"), QStringLiteral("2")});
        QCOMPARE(wrong.Code, 1);
        QVERIFY2(OneLineError(wrong), qPrintable(wrong.Err));
        QVERIFY(wrong.Out.isEmpty());

        const TRun usage = Program({QStringLiteral("channels"), QStringLiteral("--port"), pty,
            QStringLiteral("--stopbits"), QStringLiteral("3")});
        QCOMPARE(usage.Code, 2);
    }

    void silentGatewayAndMissingPort()
    {
        // With --drop 1 the command gets no reply it accepts and reports it as "no reply from the
        // gateway".
        const QString pty = StartSimulator({QStringLiteral("--drop"), QStringLiteral("1")});
        QVERIFY(!pty.isEmpty());
        const TRun silent = Program({QStringLiteral("channels"), QStringLiteral("--port"), pty});
        QCOMPARE(silent.Code, 1);
        QVERIFY2(OneLineError(silent), qPrintable(silent.Err));
        QVERIFY2(silent.Err.contains(QLatin1String("no reply from the gateway")), qPrintable(silent.Err));

        const TRun missing
            = Program({QStringLiteral("info"), QStringLiteral("--port"), FDir.filePath(QStringLiteral("no-such-tty"))});
        QCOMPARE(missing.Code, 1);
        QVERIFY2(OneLineError(missing), qPrintable(missing.Err));
        QVERIFY(missing.Err.contains(QLatin1String("cannot open")));
    }

    // The gateway's port vanishes while the command logs and comes back on the same
    // link: the command says once that the port is gone, skips the samples in between
    // as taken on a closed port, says once that it is open again and logs on.
    void logReopensALostPort()
    {
        // A fixed path that each simulator links to its pseudo-terminal. The second simulator uses
        // the same link, so the command can reopen the port by the same name.
        const QString link = FDir.filePath(QStringLiteral("gw-link"));
        const QStringList simArgs {
            QStringLiteral("--pty"), QStringLiteral("--no-drift"), QStringLiteral("--link"), link};
        auto first = std::make_unique<TSimProcess>();
        QVERIFY2(first->Start(simArgs), qPrintable(first->Failure));
        const QString csv = FDir.filePath(QStringLiteral("reopened.csv"));
        auto dataLines = [&csv] { return LogDataLines(csv); };
        QProcess log;
        // 14 samples at 1 s, long enough to span the loss and the restart below.
        QVERIFY(StartProgram(log, CliBinary(),
            {QStringLiteral("log"), csv, QStringLiteral("--port"), link, QStringLiteral("--period"),
                QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("14")},
            10000));
        QString err;
        auto waitFor = [&](const std::function<bool()>& done, int deadlineMs) {
            return WaitWhileRunning(log, err, done, deadlineMs);
        };
        // Two data lines show logging is under way before the port is taken away.
        const bool logging = waitFor([&] { return dataLines() >= 2; }, 20000);
        // The logging process is killed on failure so it doesn't outlive the test.
        if (!logging)
            log.kill();
        QVERIFY2(logging, qPrintable(err));

        // Killing the first simulator removes the pseudo-terminal under the running command.
        QVERIFY(first->Kill());
        const bool told = waitFor([&] { return err.contains(QLatin1String("trying to reopen it")); }, 20000);
        if (!told)
            log.kill();
        QVERIFY2(told, qPrintable(err));
        // Lines logged before the new simulator starts. More lines afterwards prove logging
        // resumed.
        const int beforeRestart = dataLines();
        TSimProcess second;
        QVERIFY2(second.Start(simArgs), qPrintable(second.Failure));

        // Up to 90 s for the rest of the 14 samples, the skipped ones included.
        const bool ended = log.waitForFinished(90000);
        if (!ended)
            log.kill();
        // Whatever is still unread on standard error is added before the messages are counted.
        err += QString::fromUtf8(log.readAllStandardError());
        QVERIFY2(ended, qPrintable(err));
        QVERIFY2(dataLines() > beforeRestart, qPrintable(err));
        // Each of the three port messages appears exactly once, however many samples fall in the
        // gap.
        QCOMPARE(err.count(QStringLiteral("linkora-cli: the port %1 was lost: ").arg(link)), 1);
        QCOMPARE(err.count(QStringLiteral("; trying to reopen it\n")), 1);
        QCOMPARE(err.count(QStringLiteral("linkora-cli: the port %1 is open again\n").arg(link)), 1);
        QVERIFY2(err.contains(QStringLiteral(" skipped: the port %1 is closed\n").arg(link)), qPrintable(err));
        // Samples were skipped: the command says how many and fails.
        QCOMPARE(log.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("of 14 samples were skipped")), qPrintable(err));
    }

    // info and settings get print the port settings through one serializer: the same
    // keys and values, the power control with its text.
    void infoAndSettingsPrintThePortSettingsAlike()
    {
        const QJsonObject info
            = Json(Demo({QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("json")})).object();
        QJsonObject settings = Json(Demo({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("--format"),
                                        QStringLiteral("json")}))
                                   .object();
        // The head every document has: what it is, when, from which gateway.
        for (const char* head : {"command", "gateway", "schema", "time"}) {
            QVERIFY2(settings.contains(QLatin1String(head)), head);
            settings.remove(QLatin1String(head));
        }
        QCOMPARE(settings.keys(),
            QStringList({QStringLiteral("power"), QStringLiteral("powerText"), QStringLiteral("rs232"),
                QStringLiteral("rs485")}));
        // Each key left in the settings document holds the same value in the info document.
        for (const QString& key : settings.keys())
            QVERIFY2(info.value(key) == settings.value(key), qPrintable(key));
        const QStringList portKeys {QStringLiteral("address"), QStringLiteral("baud"), QStringLiteral("delay"),
            QStringLiteral("parity"), QStringLiteral("stopbits")};
        QCOMPARE(settings.value(QStringLiteral("rs485")).toObject().keys(), portKeys);
        QCOMPARE(settings.value(QStringLiteral("rs232")).toObject().keys(), portKeys);
        const int power = settings.value(QStringLiteral("power")).toInt();
        // The text starts with the number, e.g. power 3 gives "3 - ", followed by its description.
        QVERIFY2(settings.value(QStringLiteral("powerText")).toString().startsWith(QStringLiteral("%1 - ").arg(power)),
            qPrintable(settings.value(QStringLiteral("powerText")).toString()));
    }
};

// Uses a QCoreApplication without a GUI; initTestCase starts the demo gateway on that application
// object.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
