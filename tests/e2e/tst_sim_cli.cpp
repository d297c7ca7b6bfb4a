// linkora-gateway-sim as a program: its pseudo-terminal and link, an independent Modbus
// master (mbpoll) reading, writing and provoking exceptions over it, the firmware image
// saved on exit, and scenario files.

#include "comm/Crc.h"
#include "sim/GatewayModel.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {
QString SimulatorBinary()
{
    return qEnvironmentVariable("LINKORA_SIM_BIN");
}

// One running simulator; stopped like Ctrl+C would stop it.
class TSimProcess
{
public:
    ~TSimProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    bool Start(const QStringList& args)
    {
        FProcess.start(SimulatorBinary(), args);
        if (!FProcess.waitForStarted(10000))
            return false;
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(10000))
                return false;
        Path = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
        return !Path.isEmpty();
    }

    int Interrupt()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGINT);
        if (!FProcess.waitForFinished(10000))
            return -1;
        Errors = QString::fromLocal8Bit(FProcess.readAllStandardError());
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

    QString Path;
    QString Errors;

private:
    QProcess FProcess;
};

struct TMbpollResult
{
    int ExitCode = -1;
    QString Output;
    QMap<int, uint16_t> Values;
};

struct TRequest
{
    QStringList Options;
    QStringList Values; // written after the device name; none for a read
};

TMbpollResult Mbpoll(const QString& device, const TRequest& request, int slave = 1)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mbpoll"),
        QStringList {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QString::number(slave),
            QStringLiteral("-b"), QStringLiteral("19200"), QStringLiteral("-P"), QStringLiteral("none"),
            QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-o"),
            // A simulator held up by a loaded machine still answers, only later.
            QStringLiteral("5")}
            + request.Options + QStringList {device} + request.Values);
    TMbpollResult r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitCode();
    r.Output = QString::fromLocal8Bit(p.readAll());
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\]:\s+(\S+))"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.Output); it.hasNext();) {
        const auto m = it.next();
        bool ok = false;
        const QString text = m.captured(2);
        const int value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
        if (ok)
            r.Values.insert(m.captured(1).toInt(), static_cast<uint16_t>(value));
    }
    return r;
}

TRequest Read(int start, int count)
{
    return {{QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QString::number(start),
                QStringLiteral("-c"), QString::number(count)},
        {}};
}

// One value goes out with function 06, several with function 16.
TRequest Write(int start, const QStringList& values)
{
    return {{QStringLiteral("-t"), QStringLiteral("4:hex"), QStringLiteral("-r"), QString::number(start)}, values};
}

TRequest Other(const char* table)
{
    return {{QStringLiteral("-t"), QLatin1String(table), QStringLiteral("-r"), QStringLiteral("0")}, {}};
}
} // namespace

Q_DECLARE_METATYPE(TRequest)

class TestSimCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (SimulatorBinary().isEmpty() || !QFileInfo::exists(SimulatorBinary()))
            QSKIP("LINKORA_SIM_BIN does not name the simulator");
    }

    void init()
    {
        const QByteArray tag = QTest::currentTestFunction();
        if (tag != "firmwareSavedOnExit" && tag != "scenarioFile" && tag != "refusedOptions"
            && QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
            QSKIP("mbpoll is not installed");
    }

    void mbpollReadsEveryBlock()
    {
        TSimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--no-drift")}));
        const TGatewayModel expected;
        for (int start : {0, 100, 200, 300, 1000, 1100, 1200}) {
            const TMbpollResult r = Mbpoll(sim.Path, Read(start, 100));
            QVERIFY2(r.ExitCode == 0, qPrintable(r.Output));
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
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("linkora-gw"));
        TSimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--no-drift"), QStringLiteral("--link"), link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.Path);

        // Function 06: a setting, then a command whose status shows at once.
        QCOMPARE(Mbpoll(link, Write(1002, {QStringLiteral("0x00C0")})).ExitCode, 0);
        QCOMPARE(Mbpoll(link, Write(1010, {QStringLiteral("0x05FF")})).ExitCode, 0);
        TMbpollResult r = Mbpoll(link, Read(1000, 16));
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
        QCOMPARE(r.Values.value(99), uint16_t(5));

        QCOMPARE(sim.Interrupt(), 0);
        QVERIFY2(!QFileInfo(link).isSymLink(), "the link stays after Ctrl+C");
    }

    void mbpollExceptions_data()
    {
        QTest::addColumn<TRequest>("request");
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("message");
        QTest::newRow("read past the map") << Read(1250, 100) << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("read of the firmware registers") << Read(1375, 2) << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("invalid baud code")
            << Write(1002, {QStringLiteral("0x005F")}) << 1 << QStringLiteral("Illegal data value");
        QTest::newRow("address 0") << Write(1001, {QStringLiteral("0x0000")}) << 1
                                   << QStringLiteral("Illegal data value");
        QTest::newRow("read-only version")
            << Write(1000, {QStringLiteral("0x0001")}) << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("function 16 on settings") << Write(1001, {QStringLiteral("0x0001"), QStringLiteral("0x0060")})
                                                 << 1 << QStringLiteral("Illegal data address");
        QTest::newRow("input registers") << Other("3") << 1 << QStringLiteral("Illegal function");
        QTest::newRow("coils") << Other("0") << 1 << QStringLiteral("Illegal function");
        QTest::newRow("another slave") << Read(1000, 1) << 2 << QStringLiteral("timed out");
    }
    void mbpollExceptions()
    {
        QFETCH(TRequest, request);
        QFETCH(int, slave);
        QFETCH(QString, message);
        TSimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--no-drift")}));
        const TMbpollResult r = Mbpoll(sim.Path, request, slave);
        QVERIFY2(r.ExitCode != 0 && r.Output.contains(message), qPrintable(r.Output));
        // The simulator keeps serving after every refusal.
        QCOMPARE(Mbpoll(sim.Path, Read(1000, 1)).Values.value(1000), uint16_t(109));
    }

    // An upload over the pseudo-terminal as the firmware window sends it; the image written
    // comes out in the file named by --firmware-out when the simulator is interrupted.
    void firmwareSavedOnExit()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("image.bin"));
        TSimProcess sim;
        QVERIFY(sim.Start({QStringLiteral("--firmware-out"), out}));
        QSerialPort client(sim.Path);
        QVERIFY2(client.open(QIODevice::ReadWrite), qPrintable(client.errorString()));
        client.setBaudRate(9600);
        QByteArray image(700, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 131 + 7) & 0xFF);

        const auto transact = [&client](const QByteArray& request) {
            client.write(WithCrc(request));
            QByteArray reply;
            QTRY_VERIFY_WITH_TIMEOUT((reply += client.readAll()).size() >= 8, 10000);
            QCOMPARE(ToHex(reply), ToHex(WithCrc(request.left(6))));
        };
        for (int page = 32; page <= 62; ++page) {
            transact(Hex("01 10 05 60 00 01 02 00") + QByteArray(1, static_cast<char>(page)));
            if (QTest::currentTestFailed())
                return;
        }
        for (int offset = 0; offset <= image.size(); offset += 192) {
            QByteArray frame = Hex("01 10 05 5F 00 61 C2");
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
        QCOMPARE(saved.size(), 4 * 192);
        QCOMPARE(saved.left(image.size()), image);
        QCOMPARE(saved.mid(image.size()), QByteArray(saved.size() - image.size(), char(0xFF)));
    }

    void refusedOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("address on the RS485 port") << QStringList {QStringLiteral("--port"), QStringLiteral("rs485"),
            QStringLiteral("--address"), QStringLiteral("5")}
                                                   << QStringLiteral("--address");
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
        QTest::newRow("probabilities adding up past 1") << QStringList {QStringLiteral("--drop"), QStringLiteral("0.6"),
            QStringLiteral("--echo"), QStringLiteral("0.6")}
                                                        << QStringLiteral("add up");
        QTest::newRow("exception probability above 1")
            << QStringList {QStringLiteral("--exception"), QStringLiteral("2")} << QStringLiteral("--exception");
        QTest::newRow("new faults adding up past 1") << QStringList {QStringLiteral("--wrong-address"),
            QStringLiteral("0.4"), QStringLiteral("--wrong-function"), QStringLiteral("0.4"),
            QStringLiteral("--leading-zero"), QStringLiteral("0.3")}
                                                     << QStringLiteral("add up");
    }
    // A refused option ends the simulator before it serves anything.
    void refusedOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        QProcess sim;
        sim.start(SimulatorBinary(), args);
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY(sim.readAllStandardOutput().isEmpty());
        const QString errors = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(errors.contains(mentions), qPrintable(errors));
    }

    void scenarioFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"firmwareVersion": 203, "lines": [{"fault": "short circuit",
                      "devices": [{"rom": "28FF12345678ABCD", "channel": 0}]}]})");
        file.close();

        if (!QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty()) {
            TSimProcess sim;
            QVERIFY(sim.Start({QStringLiteral("--scenario"), path}));
            QCOMPARE(Mbpoll(sim.Path, Read(1000, 1)).Values.value(1000), uint16_t(203));
            const TMbpollResult r = Mbpoll(sim.Path, Read(0, 20));
            QCOMPARE(r.Values.value(0), uint16_t(0x28FF));
            QCOMPARE(r.Values.value(9), uint16_t(2));
            QCOMPARE(r.Values.value(19), uint16_t(255));
        }

        QProcess bad;
        bad.start(SimulatorBinary(), {QStringLiteral("--scenario"), dir.filePath(QStringLiteral("missing.json"))});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(bad.readAllStandardError()).contains(QStringLiteral("missing.json")));
    }
};

QTEST_GUILESS_MAIN(TestSimCli)
#include "tst_sim_cli.moc"
