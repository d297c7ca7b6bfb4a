// linkora-gateway-sim as a program: its pseudo-terminal and link, an independent Modbus
// master (mbpoll) reading, writing and provoking exceptions over it, the firmware image
// saved on exit, and scenario files.

#include "comm/Crc.h"
#include "sim/GatewayModel.h"
#include "SimProcess.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Outcome of one mbpoll run. ExitCode stays -1 when the run had to be killed after the 20 s wait,
// and then Output and Values are empty too.
struct TMbpollResult
{
    int ExitCode = -1;
    QString Output;
    // Keyed by the register address that mbpoll prints in its "[address]:" lines. A value that
    // fails to parse is left out, so value() then returns 0 for that address.
    QMap<int, uint16_t> Values;
};

// The part of the mbpoll command line that changes from call to call. Options go before the device
// name; Values, when present, follow it.
struct TRequest
{
    QStringList Options;
    QStringList Values; // written after the device name; none for a read
};

// Runs mbpoll once as an RTU master at 19200 baud with no parity, addressing the given slave, then
// scrapes the printed registers. Because of -0, the printed indices are the same register
// addresses the tests pass in, so a read from 1000 is looked up with value(1000).
TMbpollResult Mbpoll(const QString& device, const TRequest& request, int slave = 1)
{
    QProcess p;
    // Merged channels bring mbpoll's error text into Output, where mbpollExceptions looks for
    // strings such as "Illegal data address".
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mbpoll"),
        QStringList {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QString::number(slave),
            QStringLiteral("-b"), QStringLiteral("19200"), QStringLiteral("-P"), QStringLiteral("none"),
            QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-o"),
            // A simulator held up by a loaded machine still answers, only later.
            QStringLiteral("5")}
            + request.Options + QStringList {device} + request.Values);
    TMbpollResult r;
    // The 20 s wait is far longer than mbpoll's own 5 s reply timeout. Only a hung process reaches
    // the kill, and waiting again afterwards reaps it before the QProcess goes away.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitCode();
    r.Output = QString::fromLocal8Bit(p.readAll());
    // Multiline mode lets ^ match at the start of each output line. Group 1 is the address and
    // group 2 the first token after the colon. Being static, the pattern is compiled only once.
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\]:\s+(\S+))"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.Output); it.hasNext();) {
        const auto m = it.next();
        bool ok = false;
        const QString text = m.captured(2);
        // Values written with 4:hex come back as "0x" text: "0x05FF" becomes "05FF", parsed in
        // base 16 to 1535. Anything else is parsed as decimal, and the cast keeps the low 16 bits.
        const int value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
        if (ok)
            r.Values.insert(m.captured(1).toInt(), static_cast<uint16_t>(value));
    }
    return r;
}

// Holding-register read of count registers from start. Values is empty, so nothing follows the
// device name.
TRequest Read(int start, int count)
{
    return {{QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QString::number(start),
                QStringLiteral("-c"), QString::number(count)},
        {}};
}

// One value goes out with function 06, several with function 16.
TRequest Write(int start, const QStringList& values)
{
    // With the 4:hex type mbpoll reads the values as hex, so callers pass them as "0x…" strings.
    return {{QStringLiteral("-t"), QStringLiteral("4:hex"), QStringLiteral("-r"), QString::number(start)}, values};
}

// Reads register 0 from the table with mbpoll type code table. The exception rows use "0" (coils)
// and "3" (input registers), and the simulator answers both with an illegal-function exception.
TRequest Other(const char* table)
{
    return {{QStringLiteral("-t"), QLatin1String(table), QStringLiteral("-r"), QStringLiteral("0")}, {}};
}
} // namespace

// Needed so that QTest::addColumn<TRequest> and QFETCH can carry a TRequest in the data rows.
Q_DECLARE_METATYPE(TRequest)

class TestSimCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every test in the class starts the simulator binary, so all of them are skipped when its
        // path is empty or names no file.
        if (SimulatorBinary().isEmpty() || !QFileInfo::exists(SimulatorBinary()))
            QSKIP("LINKORA_SIM_BIN does not name the simulator");
    }

    void init()
    {
        const QByteArray tag = QTest::currentTestFunction();
        // firmwareSavedOnExit and refusedOptions never call mbpoll. scenarioFile checks for mbpoll
        // itself and still runs its missing-file case without it, so these three are exempt from
        // the skip.
        if (tag != "firmwareSavedOnExit" && tag != "scenarioFile" && tag != "refusedOptions"
            && QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
            QSKIP("mbpoll is not installed");
    }

    void mbpollReadsEveryBlock()
    {
        TSimProcess sim;
        // With --no-drift the simulator's registers are compared word for word against a freshly
        // built TGatewayModel.
        QVERIFY2(sim.Start({QStringLiteral("--no-drift")}), qPrintable(sim.Failure));
        const TGatewayModel expected;
        for (int start : {0, 100, 200, 300, 1000, 1100, 1200}) {
            const TMbpollResult r = Mbpoll(sim.Path, Read(start, 100));
            QVERIFY2(r.ExitCode == 0, qPrintable(r.Output));
            // A count of 100 shows that every printed line parsed, so no register silently
            // compared as 0.
            QCOMPARE(r.Values.size(), 100);
            for (int a = start; a < start + 100; ++a)
                QCOMPARE(r.Values.value(a), expected.Register(static_cast<uint16_t>(a)));
        }
        // The firmware window's version poll: 120 registers from 1000.
        const TMbpollResult version = Mbpoll(sim.Path, Read(1000, 120));
        QCOMPARE(version.Values.size(), 120);
        QCOMPARE(version.Values.value(1000), uint16_t(109));
    }

    void mbpollWrites()
    {
        TSimProcess sim;
        // The link is placed in the simulator's own file area. The next check confirms it is a
        // symbolic link resolving to the pseudo-terminal.
        const QString link = sim.FilePath(QStringLiteral("linkora-gw"));
        QVERIFY2(sim.Start({QStringLiteral("--no-drift"), QStringLiteral("--link"), link}), qPrintable(sim.Failure));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.Path);

        // Function 06: a setting, then a command whose status shows at once.
        QCOMPARE(Mbpoll(link, Write(1002, {QStringLiteral("0x00C0")})).ExitCode, 0);
        QCOMPARE(Mbpoll(link, Write(1010, {QStringLiteral("0x05FF")})).ExitCode, 0);
        TMbpollResult r = Mbpoll(link, Read(1000, 16));
        // The setting written as 0x00C0 reads back as 192 in decimal.
        QCOMPARE(r.Values.value(1002), uint16_t(192));
        QCOMPARE(r.Values.value(1010), uint16_t(0x05FF));
        QCOMPARE(r.Values.value(1011), uint16_t(0xFFFF));
        QVERIFY(r.Values.value(1012) != 0);

        // Function 16: a ROM code into channel 10's record.
        const TMbpollResult written = Mbpoll(link,
            Write(90,
                {QStringLiteral("0x28FF"), QStringLiteral("0x1234"), QStringLiteral("0x5678"),
                    QStringLiteral("0xABCD")}));
        QVERIFY2(written.ExitCode == 0, qPrintable(written.Output));
        r = Mbpoll(link, Read(90, 10));
        QCOMPARE(r.Values.value(90), uint16_t(0x28FF));
        QCOMPARE(r.Values.value(93), uint16_t(0xABCD));
        // After the ROM code fills registers 90 to 93, register 99, the last of channel 10's
        // ten-register record, reads 5.
        QCOMPARE(r.Values.value(99), uint16_t(5));

        // Interrupt must end the simulator with exit code 0, and the link it created must be gone
        // afterwards.
        QCOMPARE(sim.Interrupt(), 0);
        QVERIFY2(!QFileInfo(link).isSymLink(), "the link stays after Ctrl+C");
    }

    void mbpollExceptions_data()
    {
        // Each row holds a request, the slave addressed, and text that must appear in mbpoll's
        // output.
        QTest::addColumn<TRequest>("request");
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("message");
        // The 1200 block readable in mbpollReadsEveryBlock ends at 1299. A read of 100 from 1250
        // reaches 1349, so the request crosses the end of the map.
        QTest::newRow("read past the map") << Read(1250, 100) << 1 << QStringLiteral("Illegal data address");
        // 1375 and 1376 are 0x055F and 0x0560, the registers the upload in firmwareSavedOnExit
        // writes. A read of them is refused.
        QTest::newRow("read of the firmware registers") << Read(1375, 2) << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("invalid baud code")
            << Write(1002, {QStringLiteral("0x005F")}) << 1 << QStringLiteral("Illegal data value");
        QTest::newRow("address 0") << Write(1001, {QStringLiteral("0x0000")}) << 1
                                   << QStringLiteral("Illegal data value");
        QTest::newRow("read-only version")
            << Write(1000, {QStringLiteral("0x0001")}) << 1 << QStringLiteral("Illegal data address");
        // Two values make mbpoll use function 16, which is refused on 1001 even though function 06
        // there accepts nonzero values.
        QTest::newRow("function 16 on settings") << Write(1001, {QStringLiteral("0x0001"), QStringLiteral("0x0060")})
                                                 << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("input registers") << Other("3") << 1 << QStringLiteral("Illegal function");
        QTest::newRow("coils") << Other("0") << 1 << QStringLiteral("Illegal function");
        // Slave 2 never answers, so mbpoll gives up after its 5 s timeout.
        QTest::newRow("another slave") << Read(1000, 1) << 2 << QStringLiteral("timed out");
    }
    void mbpollExceptions()
    {
        QFETCH(TRequest, request);
        QFETCH(int, slave);
        QFETCH(QString, message);
        TSimProcess sim;
        QVERIFY2(sim.Start({QStringLiteral("--no-drift")}), qPrintable(sim.Failure));
        const TMbpollResult r = Mbpoll(sim.Path, request, slave);
        QVERIFY2(r.ExitCode != 0 && r.Output.contains(message), qPrintable(r.Output));
        // The simulator keeps serving after every refusal.
        QCOMPARE(Mbpoll(sim.Path, Read(1000, 1)).Values.value(1000), uint16_t(109));
    }

    // An upload over the pseudo-terminal as the firmware window sends it; the image written
    // comes out in the file named by --firmware-out when the simulator is interrupted.
    void firmwareSavedOnExit()
    {
        TSimProcess sim;
        const QString out = sim.FilePath(QStringLiteral("image.bin"));
        QVERIFY2(sim.Start({QStringLiteral("--firmware-out"), out}), qPrintable(sim.Failure));
        QSerialPort client(sim.Path);
        QVERIFY2(client.open(QIODevice::ReadWrite), qPrintable(client.errorString()));
        client.setBaudRate(9600);
        QByteArray image(700, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 131 + 7) & 0xFF);

        // Sends the frame with its CRC and waits up to 10 s for 8 bytes. A function 16 reply must
        // echo the request's first six bytes (slave, function, start, count) followed by their
        // CRC.
        const auto transact = [&client](const QByteArray& request) {
            client.write(WithCrc(request));
            QByteArray reply;
            QTRY_VERIFY_WITH_TIMEOUT((reply += client.readAll()).size() >= 8, 10000);
            QCOMPARE(ToHex(reply), ToHex(WithCrc(request.left(6))));
        };
        // Thirty-one single-register function 16 writes, carrying the values 32 to 62 into
        // register 0x0560.
        for (int page = 32; page <= 62; ++page) {
            transact(Hex("01 10 05 60 00 01 02 00") + QByteArray(1, static_cast<char>(page)));
            // A failed QCOMPARE inside the lambda returns only from the lambda, so the loop checks
            // for failure itself and stops.
            if (QTest::currentTestFailed())
                return;
        }
        // Offsets 0, 192, 384 and 576 are sent; 768 is past 700, so the loop ends there. The last
        // chunk holds the 124 remaining bytes, padded with 0xFF to 192.
        for (int offset = 0; offset <= image.size(); offset += 192) {
            // Slave 1, function 0x10, start 0x055F and count 0x61, which is 97 registers. The byte
            // count 0xC2 is 194: two offset bytes plus 192 image bytes.
            QByteArray frame = Hex("01 10 05 5F 00 61 C2");
            // The offset fills the first register, high byte first.
            frame.append(static_cast<char>(offset >> 8));
            frame.append(static_cast<char>(offset & 0xFF));
            frame.append(image.mid(offset, 192).leftJustified(192, char(0xFF)));
            transact(frame);
            if (QTest::currentTestFailed())
                return;
        }
        client.close();
        QCOMPARE(sim.Interrupt(), 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        // Four chunks of 192 make 768 bytes. The 68 bytes past the 700-byte image must be the 0xFF
        // padding.
        QCOMPARE(saved.size(), 4 * 192);
        QCOMPARE(saved.left(image.size()), image);
        QCOMPARE(saved.mid(image.size()), QByteArray(saved.size() - image.size(), char(0xFF)));
    }

    void refusedOptions_data()
    {
        // Each row holds the arguments and text that standard error must contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("address on the RS485 port") << QStringList {QStringLiteral("--port"), QStringLiteral("rs485"),
            QStringLiteral("--address"), QStringLiteral("5")}
                                                   << QStringLiteral("--address");
        // 248 is above 247, the highest Modbus slave address.
        QTest::newRow("address 248") << QStringList {QStringLiteral("--address"), QStringLiteral("248")}
                                     << QStringLiteral("--address");
        QTest::newRow("unknown port") << QStringList {QStringLiteral("--port"), QStringLiteral("can")}
                                      << QStringLiteral("--port");
        QTest::newRow("negative delay") << QStringList {QStringLiteral("--delay-ms"), QStringLiteral("-5")}
                                        << QStringLiteral("--delay-ms");
        QTest::newRow("split pause not a number")
            << QStringList {QStringLiteral("--split-ms"), QStringLiteral("soon")} << QStringLiteral("--split-ms");
        QTest::newRow("probability above 1")
            << QStringList {QStringLiteral("--drop"), QStringLiteral("1.5")} << QStringLiteral("--drop");
        QTest::newRow("negative seed") << QStringList {QStringLiteral("--seed"), QStringLiteral("-1")}
                                       << QStringLiteral("--seed");
        // 0.6 + 0.6 makes 1.2, so the two probabilities together exceed 1.
        QTest::newRow("probabilities adding up past 1") << QStringList {QStringLiteral("--drop"), QStringLiteral("0.6"),
            QStringLiteral("--echo"), QStringLiteral("0.6")}
                                                        << QStringLiteral("add up");
        QTest::newRow("exception probability above 1")
            << QStringList {QStringLiteral("--exception"), QStringLiteral("2")} << QStringLiteral("--exception");
        QTest::newRow("new faults adding up past 1") << QStringList {QStringLiteral("--wrong-address"),
            QStringLiteral("0.4"), QStringLiteral("--wrong-function"), QStringLiteral("0.4"),
            QStringLiteral("--leading-zero"), QStringLiteral("0.3")}
                                                     << QStringLiteral("add up");
        QTest::newRow("listen at a host name")
            << QStringList {QStringLiteral("--listen"), QStringLiteral("tcp://localhost:0")}
            << QStringLiteral("--listen");
        QTest::newRow("listen beside a pseudo-terminal") << QStringList {QStringLiteral("--listen"),
            QStringLiteral("tcp://127.0.0.1:0"), QStringLiteral("--pty")}
                                                         << QStringLiteral("--listen");
    }
    // A refused option ends the simulator before it serves anything.
    void refusedOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        // The run is limited to 10 s. A refusal must give exit code 1 and an empty standard
        // output.
        const TProgramRun sim = RunProgram(SimulatorBinary(), args, 10000);
        QCOMPARE(sim.Code, 1);
        QVERIFY(sim.Out.isEmpty());
        QVERIFY2(sim.Err.contains(mentions), qPrintable(sim.Err));
    }

    void scenarioFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets a firmware version of 203 and one line with a fault, holding a device with that ROM
        // code in channel 0.
        file.write(R"({"firmwareVersion": 203, "lines": [{"fault": "short circuit",
                      "devices": [{"rom": "28FF12345678ABCD", "channel": 0}]}]})");
        file.close();

        // The mbpoll checks run only when mbpoll is installed. The missing-file check below runs
        // in every case.
        if (!QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty()) {
            TSimProcess sim;
            QVERIFY2(sim.Start({QStringLiteral("--scenario"), path}), qPrintable(sim.Failure));
            QCOMPARE(Mbpoll(sim.Path, Read(1000, 1)).Values.value(1000), uint16_t(203));
            const TMbpollResult r = Mbpoll(sim.Path, Read(0, 20));
            QCOMPARE(r.Values.value(0), uint16_t(0x28FF));
            // With ten registers per channel record, register 9 closes channel 0's record and
            // register 19 closes channel 1's, which holds no device.
            QCOMPARE(r.Values.value(9), uint16_t(2));
            QCOMPARE(r.Values.value(19), uint16_t(255));
        }

        // A scenario path that does not exist must give exit code 1, with an error that names the
        // file.
        const TProgramRun bad = RunProgram(
            SimulatorBinary(), {QStringLiteral("--scenario"), dir.filePath(QStringLiteral("missing.json"))}, 10000);
        QCOMPARE(bad.Code, 1);
        QVERIFY2(bad.Err.contains(QStringLiteral("missing.json")), qPrintable(bad.Err));
    }
};

// The test runs without a GUI application object, since it needs only processes, files and a
// serial port.
QTEST_GUILESS_MAIN(TestSimCli)
#include "tst_sim_cli.moc"
