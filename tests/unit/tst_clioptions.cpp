// linkora-cli's command line without a gateway: the link options, the output format and
// the settings a command takes, as values; and every refusal told as a usage error with
// exit code 2 before a port is touched.

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QtTest>

namespace {

// One run of the CLI: its exit code and the text it wrote to standard output and standard error.
// Code stays -1 until RunCli sets it.
struct TRun
{
    int Code = -1;
    QString Out;
    QString Err;
};

TRun Cli(const QStringList& args)
{
    // In-memory buffers stand in for the two output streams, and their contents are decoded as
    // UTF-8 after the run.
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    TRun r;
    r.Code = RunCli(args, out, err, false);
    r.Out = QString::fromUtf8(out.data());
    r.Err = QString::fromUtf8(err.data());
    return r;
}

// The link options and --format taken apart as a command parses them.
TLinkOptions Link(const QStringList& args)
{
    QCommandLineParser parser;
    // Single-dash words are parsed as long options, so "-port COM3" reads as --port COM3, as the
    // "single dash words" row requires.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(LinkOptionList());
    // QCommandLineParser takes the first element as the program name, so CliProgram() is put in
    // front. Its own parse errors become the same TUsageError that the option parsers throw.
    if (!parser.parse(QStringList {CliProgram()} + args))
        throw TUsageError {parser.errorText()};
    return ParseLink(parser);
}

TFormat Format(const QStringList& args, bool csvAllowed)
{
    QCommandLineParser parser;
    // Only --format is registered, and its value name makes it take a value.
    parser.addOption(QCommandLineOption(QStringLiteral("format"), QString(), QStringLiteral("format")));
    if (!parser.parse(QStringList {CliProgram()} + args))
        throw TUsageError {parser.errorText()};
    return ParseFormat(parser, csvAllowed);
}

QString Refusal(const std::function<void()>& parse)
{
    // The result is the usage-error text, or "(accepted)" so that wrongly accepted input shows up
    // in the comparison. Exceptions of any other type pass through.
    try {
        parse();
    } catch (const TUsageError& e) {
        return e.Text;
    }
    return QStringLiteral("(accepted)");
}

// What the settings dialog would write for the assignments: "register=value" in order.
QStringList Writes(const TSettingsChange& change)
{
    QStringList writes;
    // The writes come out in the order BuildSettingsWriteList returns them, so the comparisons
    // check order as well as content.
    for (const TRegWrite& w : BuildSettingsWriteList(change.Ports[0], change.Ports[1], change.Power))
        writes << QStringLiteral("%1=%2").arg(w.Address).arg(w.Value);
    return writes;
}

// A usage error is told as RunCli tells it: two lines on standard error, nothing on standard output.
QString UsageText(const QString& command, const QString& text)
{
    // %1 is used twice: the command appears in both the error line and the help hint.
    return QStringLiteral("linkora-cli %1: %2\nTry 'linkora-cli %1 --help'.\n").arg(command, text);
}

} // namespace

class TestCliOptions : public QObject
{
    Q_OBJECT

private slots:
    void linkOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<int>("timeoutMs");
        // The enum values compare as integers: parity none is 0, odd 1 and even 2; one stop bit is
        // 0 and two are 1. Without options the rate is 115200, the address 1, and poll interval
        // and timeout 0.
        QTest::newRow("demo, the defaults")
            << QStringList {QStringLiteral("--demo")} << QString() << true << 115200 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("port") << QStringList {QStringLiteral("--port"), QStringLiteral("ttyUSB0")}
                              << QStringLiteral("ttyUSB0") << false << 115200 << 0 << 0 << 1 << 0 << 0;
        // Values joined with '=' are parsed like separate ones, and the parity name matches in any
        // case ("EVEN").
        QTest::newRow("every option, values joined with =")
            << QStringList {QStringLiteral("--port=/dev/pts/4"), QStringLiteral("--baud=19200"),
                   QStringLiteral("--parity=EVEN"), QStringLiteral("--stopbits=2"), QStringLiteral("--address=247"),
                   QStringLiteral("--poll-interval=300"), QStringLiteral("--timeout=5000")}
            << QStringLiteral("/dev/pts/4") << false << 19200 << 2 << 1 << 247 << 300 << 5000;
        QTest::newRow("single dash words") << QStringList {QStringLiteral("-port"), QStringLiteral("COM3"),
            QStringLiteral("-parity"), QStringLiteral("odd"), QStringLiteral("-address"), QStringLiteral("1")}
                                           << QStringLiteral("COM3") << false << 115200 << 1 << 0 << 1 << 0 << 0;
        // 213 bytes at 10 bits each take 1775 ms at 1200 Bd, and 10 ms of margin.
        QTest::newRow("slowest rate, shortest poll") << QStringList {QStringLiteral("--demo"), QStringLiteral("--baud"),
            QStringLiteral("1200"), QStringLiteral("--poll-interval"), QStringLiteral("1785")}
                                                     << QString() << true << 1200 << 0 << 0 << 1 << 1785 << 0;
        // By the same rule, 213 bytes of 10 bits at 230400 Bd take about 9.2 ms, and with 10 ms of
        // margin that stays under 20 ms, so 20 is accepted.
        QTest::newRow("fastest rate") << QStringList {QStringLiteral("--demo"), QStringLiteral("--baud"),
            QStringLiteral("230400"), QStringLiteral("--poll-interval"), QStringLiteral("20")}
                                      << QString() << true << 230400 << 0 << 0 << 1 << 20 << 0;
    }

    void linkOptions()
    {
        QFETCH(QStringList, args);
        const TLinkOptions o = Link(args);
        QTEST(o.Port, "port");
        QTEST(o.Demo, "demo");
        QTEST(static_cast<int>(o.BaudRate), "baud");
        QTEST(static_cast<int>(o.Parity), "parity");
        QTEST(static_cast<int>(o.StopBits), "stopBits");
        QTEST(static_cast<int>(o.Address), "address");
        QTEST(o.PollIntervalMs, "pollMs");
        QTEST(o.TimeoutMs, "timeoutMs");
    }

    void linkRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString d = QStringLiteral("--demo");
        QTest::newRow("no port") << QStringList {} << "no port given: use --port NAME or --demo";
        QTest::newRow("port and demo") << QStringList {d, QStringLiteral("--port"), QStringLiteral("ttyS0")}
                                       << "--port and --demo exclude each other";
        // 14000 is a whole number inside 1 to 1000000, so it passes the number check and is
        // refused only by the rate table. "fast" already fails the number check, and each refusal
        // has its own text.
        QTest::newRow("baud not in the table")
            << QStringList {d, QStringLiteral("--baud"), QStringLiteral("14000")}
            << "--baud must be one of 1200, 1800, 2400, 4800, 7200, 9600, 14400, 19200, 28800, 38400, 56000, 57600, "
               "76800, 115200, 128000, 230400";
        QTest::newRow("baud not a number") << QStringList {d, QStringLiteral("--baud"), QStringLiteral("fast")}
                                           << "--baud must be a whole number from 1 to 1000000, not 'fast'";
        QTest::newRow("parity mark") << QStringList {d, QStringLiteral("--parity"), QStringLiteral("mark")}
                                     << "--parity must be none, odd or even";
        QTest::newRow("stop bits 0") << QStringList {d, QStringLiteral("--stopbits"), QStringLiteral("0")}
                                     << "--stopbits must be a whole number from 1 to 2, not '0'";
        QTest::newRow("address 248") << QStringList {d, QStringLiteral("--address"), QStringLiteral("248")}
                                     << "--address must be a whole number from 1 to 247, not '248'";
        // 1784 is one below the minimum 1785 that the accepted slowest-rate row derives.
        QTest::newRow("poll faster than the wire at 1200 Bd")
            << QStringList {d, QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("--poll-interval"),
                   QStringLiteral("1784")}
            << "--poll-interval must be at least 1785 ms at 1200 Bd, the time a block's read takes on the wire";
        QTest::newRow("timeout 0") << QStringList {d, QStringLiteral("--timeout"), QStringLiteral("0")}
                                   << "--timeout must be a whole number from 1 to 3600000, not '0'";
    }

    void linkRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Each refusal is checked twice: straight from the parser, and through a whole "info" run.
        // The run must exit with code 2, write exactly the two-line usage text to standard error
        // and write nothing to standard output.
        QCOMPARE(Refusal([&] { Link(args); }), says);
        const TRun r = Cli(QStringList {QStringLiteral("info")} + args);
        QCOMPARE(r.Code, 2);
        QCOMPARE(r.Err, UsageText(QStringLiteral("info"), says));
        QVERIFY(r.Out.isEmpty());
    }

    void format_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("csvAllowed");
        QTest::addColumn<int>("format"); // -1: refused
        // With no --format the result is Table. Names match in any case ("CSV"), csv is accepted
        // only where csvAllowed is true, and -1 marks a refused row.
        QTest::newRow("none given") << QStringList {} << false << int(TFormat::Table);
        QTest::newRow("json") << QStringList {QStringLiteral("--format"), QStringLiteral("json")} << false
                              << int(TFormat::Json);
        QTest::newRow("CSV where allowed") << QStringList {QStringLiteral("--format=CSV")} << true << int(TFormat::Csv);
        QTest::newRow("csv elsewhere") << QStringList {QStringLiteral("--format=csv")} << false << -1;
        QTest::newRow("xml") << QStringList {QStringLiteral("--format=xml")} << true << -1;
    }

    void format()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, csvAllowed);
        QFETCH(int, format);
        if (format >= 0) {
            QCOMPARE(int(Format(args, csvAllowed)), format);
            return;
        }
        // The refusal lists only the formats that are allowed, so the text depends on csvAllowed.
        const QString says = csvAllowed ? QStringLiteral("--format must be table, csv or json")
                                        : QStringLiteral("--format must be table or json");
        QCOMPARE(Refusal([&] { Format(args, csvAllowed); }), says);
        // "channels" stands for a command that allows csv and "info" for one that does not, so the
        // whole run exercises the same csvAllowed value as the direct parse.
        const QString command = csvAllowed ? QStringLiteral("channels") : QStringLiteral("info");
        const TRun r = Cli(QStringList {command, QStringLiteral("--demo")} + args);
        QCOMPARE(r.Code, 2);
        QCOMPARE(r.Err, UsageText(command, says));
    }

    void settingAssignments_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QStringList>("writes");
        // Register values as the gateway holds them: the rate / 100, parity 2 even, two stop bits as 2.
        QTest::newRow("every setting of RS232")
            << QStringList {QStringLiteral("com1.baud=19200"), QStringLiteral("com1.parity=even"),
                   QStringLiteral("com1.address=17"), QStringLiteral("com1.stopbits=2"),
                   QStringLiteral("com1.delay=30")}
            << QStringList {QStringLiteral("1003=17"), QStringLiteral("1004=192"), QStringLiteral("1008=2"),
                   QStringLiteral("1007=2"), QStringLiteral("1054=30")};
        // RS485 names com0 and RS232 names com1, in any case. Power goes to 1055 and comes after
        // the port register even though it is assigned first.
        QTest::newRow("port by its name, any case, power") << QStringList {QStringLiteral("power=0"),
            QStringLiteral("RS485.Baud=115200")} << QStringList {QStringLiteral("1002=1152"), QStringLiteral("1055=0")};
        // Blanks around key and value are trimmed. Odd parity on com0 writes 1 to 1006, and a
        // setting that is not assigned produces no write.
        QTest::newRow("spaces around key and value") << QStringList {QStringLiteral(" com0.parity = ODD "),
            QStringLiteral("rs232.stopbits=1")} << QStringList {QStringLiteral("1006=1"), QStringLiteral("1007=1")};
    }

    void settingAssignments()
    {
        QFETCH(QStringList, assignments);
        QTEST(Writes(ParseSettingAssignments(assignments)), "writes");
    }

    void settingRefusals_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("says");
        // Any key other than com0.* or com1.* with one of the five settings, or power, gets this
        // text, including a third port and a key without a port.
        const QString unknown = QStringLiteral(
            "unknown setting '%1': use com0.* or com1.* with address, baud, parity, stopbits, delay, or power");
        QTest::newRow("no value") << "com0.baud"
                                  << "'com0.baud' is not KEY=VALUE";
        QTest::newRow("third port") << "com2.baud=9600" << unknown.arg(QStringLiteral("com2.baud"));
        QTest::newRow("unknown setting") << "com0.speed=1" << unknown.arg(QStringLiteral("com0.speed"));
        QTest::newRow("no port") << "baud=9600" << unknown.arg(QStringLiteral("baud"));
        // Unlike --baud, a rate outside the table and a value that is not a number get the same
        // text here.
        QTest::newRow("baud not in the table") << "com0.baud=14000"
                                               << "com0.baud must be one of the gateway's baud rates, not '14000'";
        QTest::newRow("baud not a number") << "com1.baud=fast"
                                           << "com1.baud must be one of the gateway's baud rates, not 'fast'";
        QTest::newRow("parity mark") << "com0.parity=mark"
                                     << "com0.parity must be none, odd or even";
        QTest::newRow("address 0") << "com1.address=0"
                                   << "com1.address must be a whole number from 1 to 247, not '0'";
        QTest::newRow("stop bits 3") << "com1.stopbits=3"
                                     << "com1.stopbits must be a whole number from 1 to 2, not '3'";
        QTest::newRow("delay past 200") << "com0.delay=210"
                                        << "com0.delay must be a whole number from 0 to 200, not '210'";
        QTest::newRow("power 6") << "power=6"
                                 << "power must be a whole number from 0 to 5, not '6'";
    }

    void settingRefusals()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, says);
        // Each bad assignment follows a valid one, so the parser must go on past a good entry and
        // refuse the bad one with its own text.
        QCOMPARE(Refusal([&] { ParseSettingAssignments({QStringLiteral("com0.baud=9600"), assignment}); }), says);
        // Refused before the link options are looked at: no port is needed to be told.
        const TRun r = Cli({QStringLiteral("settings"), QStringLiteral("set"), assignment});
        QCOMPARE(r.Code, 2);
        QCOMPARE(r.Err, UsageText(QStringLiteral("settings"), says));
        QVERIFY(r.Out.isEmpty());
    }

    void commandPosition_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("at");
        // The result is the index of the first argument that is neither an option nor the value of
        // an option that takes one, or -1 if there is none.
        QTest::newRow("first") << QStringList {QStringLiteral("info"), QStringLiteral("--demo")} << 0;
        QTest::newRow("after a switch") << QStringList {QStringLiteral("--demo"), QStringLiteral("info")} << 1;
        QTest::newRow("after an option's value")
            << QStringList {QStringLiteral("--port"), QStringLiteral("ttyS0"), QStringLiteral("info")} << 2;
        QTest::newRow("after a joined value")
            << QStringList {QStringLiteral("--port=ttyS0"), QStringLiteral("info")} << 1;
        // Single-dash "-timeout" and "-format" also take the argument after them as their value,
        // so the command is at index 4.
        QTest::newRow("after single dash words") << QStringList {QStringLiteral("-timeout"), QStringLiteral("5"),
            QStringLiteral("-format"), QStringLiteral("json"), QStringLiteral("channels")}
                                                 << 4;
        // Here --port takes "info" as its value, so no command remains.
        QTest::newRow("none") << QStringList {QStringLiteral("--demo"), QStringLiteral("--port"),
            QStringLiteral("info")}
                              << -1;
    }

    void commandPosition()
    {
        QFETCH(QStringList, args);
        QStringList valueOptions;
        // The value-taking options are those with a value name in the link option list, each
        // counted under all of its names, plus "format".
        for (const QCommandLineOption& o : LinkOptionList())
            if (!o.valueName().isEmpty())
                valueOptions << o.names();
        valueOptions << QStringLiteral("format");
        QTEST(CommandPosition(args, valueOptions), "at");
    }

    // Whole command lines that are refused before anything is opened, with the program's texts.
    void wholeLineRefusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // delete takes exactly one CHANNEL, info takes none, ports does not accept --demo, and
        // Qt's own text for the unknown option is passed through. search requires a LINE of 1 or
        // 2, and log requires --period.
        QTest::newRow("too many arguments") << QStringList {QStringLiteral("delete"), QStringLiteral("3"),
            QStringLiteral("4")} << UsageText(QStringLiteral("delete"), QStringLiteral("expects CHANNEL"));
        QTest::newRow("arguments to a command without")
            << QStringList {QStringLiteral("--demo"), QStringLiteral("info"), QStringLiteral("now")}
            << UsageText(QStringLiteral("info"), QStringLiteral("expects no arguments"));
        QTest::newRow("unknown option") << QStringList {QStringLiteral("ports"), QStringLiteral("--demo")}
                                        << UsageText(QStringLiteral("ports"), QStringLiteral("Unknown option 'demo'."));
        QTest::newRow("line 3") << QStringList {QStringLiteral("search"), QStringLiteral("3")}
                                << UsageText(QStringLiteral("search"),
                                       QStringLiteral("LINE must be a whole number from 1 to 2, not '3'"));
        QTest::newRow("search without a line") << QStringList {QStringLiteral("search"),
            QStringLiteral("--new")} << UsageText(QStringLiteral("search"), QStringLiteral("expects LINE (1 or 2)"));
        QTest::newRow("log without period") << QStringList {QStringLiteral("log"),
            QStringLiteral("x.csv")} << UsageText(QStringLiteral("log"), QStringLiteral("--period S is required"));
    }

    void wholeLineRefusals()
    {
        QFETCH(QStringList, args);
        const TRun r = Cli(args);
        // Every one of these whole lines must exit with code 2, write the usage text and write
        // nothing to standard output.
        QCOMPARE(r.Code, 2);
        QTEST(r.Err, "err");
        QVERIFY(r.Out.isEmpty());
    }
};

// The tests run on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
