// The program and linkora-cli on a serial device server: ser2net passes a TCP connection
// through to the simulator's pseudo-terminal in raw mode, as a device server in a plant
// passes it to a gateway's line. The port is named tcp://127.0.0.1:PORT.

#include "Child.h"
#include "LocalServices.h"
#include "ProgramWindow.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/AfComPort.h"
#include "platform/widgets/AfPortComboBox.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
// Channel 0 holds a DS18B20 at 21.5 °C.
const QByteArray Scenario = R"({
  "seed": 3, "firmwareVersion": 109, "hardwareVersion": 5,
  "lines": [ { "devices": [ { "rom": "28FF0A1B2C3D0001", "channel": 0, "temperature": 21.5 } ] }, { "devices": [] } ]
})";

// Whether something listens on the local TCP port, read from the system's table so that
// no probing connection takes the device server's one client place.
bool Listening(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}

// ser2net in the foreground with a configuration of its own in the test's folder: one
// connection from a local TCP port to the device, raw, without UUCP lock files.
class TSer2Net
{
public:
    static constexpr int DeadlineMs = 10000;

    explicit TSer2Net(const QString& folder)
        : FFolder(folder)
    {
    }
    ~TSer2Net() { Stop(); }
    TSer2Net(const TSer2Net&) = delete;
    TSer2Net& operator=(const TSer2Net&) = delete;

    bool Start(const QString& device, quint16 port)
    {
        const QString config = FFolder + QStringLiteral("/ser2net.yaml");
        QFile file(config);
        const QByteArray text = "connection: &gateway\n"
                                "    accepter: tcp,127.0.0.1,"
            + QByteArray::number(port)
            + "\n"
              "    connector: serialdev,"
            + QFile::encodeName(device)
            + ",115200n81,local\n"
              "    options:\n"
              "      kickolduser: true\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(FindProgram(QStringLiteral("ser2net")),
            {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-c"), config});
        if (!FProcess.waitForStarted(DeadlineMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!Listening(port)) {
            if (FProcess.state() != QProcess::Running || clock.elapsed() > DeadlineMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    // Ends it at once, as a device server that loses power.
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.kill();
        FProcess.waitForFinished(DeadlineMs);
    }
    QString Output() { return QString::fromLocal8Bit(FProcess.readAll()); }

private:
    QString FFolder;
    QProcess FProcess;
};

#define SKIP_WITHOUT_SER2NET()                                                                                         \
    if (FindProgram(QStringLiteral("ser2net")).isEmpty())                                                              \
    QSKIP("ser2net is not installed (Debian package ser2net); the tests through a device server need it")

bool OneLine(const QString& text)
{
    return text.count(QLatin1Char('\n')) == 1 && text.endsWith(QLatin1Char('\n'));
}

} // namespace

class TestE2ENetwork : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    std::unique_ptr<TSimProcess> FSim;
    std::unique_ptr<TSer2Net> FServer;
    std::unique_ptr<TRecordingDialogs> FDialogs;
    quint16 FPort = 0;

    // The simulator on a pseudo-terminal and ser2net in front of it; the port name to use.
    QString StartLine()
    {
        FSim = std::make_unique<TSimProcess>();
        const QString scenario = FSim->WriteFile(QStringLiteral("scenario.json"), Scenario);
        if (scenario.isEmpty()
            || !FSim->Start(
                {QStringLiteral("--pty"), QStringLiteral("--scenario"), scenario, QStringLiteral("--no-drift")})) {
            qWarning() << "simulator:" << FSim->Failure;
            return {};
        }
        FPort = FreeTcpPort();
        if (FPort == 0 || !StartServer())
            return {};
        return QStringLiteral("tcp://127.0.0.1:%1").arg(FPort);
    }

    bool StartServer()
    {
        FServer = std::make_unique<TSer2Net>(FDir.path());
        if (FServer->Start(FSim->Path, FPort))
            return true;
        qWarning() << "ser2net:" << FServer->Output();
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
        QVERIFY2(QFileInfo::exists(CliBinary()), "LINKORA_CLI_BIN must name linkora-cli");
    }

    void init()
    {
        ProgramSettings().clear();
        FDialogs = std::make_unique<TRecordingDialogs>();
    }

    void cleanup()
    {
        FServer.reset();
        FSim.reset();
        FDialogs.reset();
    }

    void cliReadsTheChannels()
    {
        SKIP_WITHOUT_SER2NET();
        const QString port = StartLine();
        QVERIFY(!port.isEmpty());
        const TProgramRun run = RunCliOnPort(
            QStringLiteral("channels"), port, {QStringLiteral("--format"), QStringLiteral("json")}, 60000);
        QVERIFY2(run.Code == 0, qPrintable(run.Err));
        const QJsonArray channels
            = QJsonDocument::fromJson(run.Out.toUtf8()).object().value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 40);
        const QJsonObject ch0 = channels.at(0).toObject();
        QCOMPARE(ch0.value(QStringLiteral("rom")).toString(), QStringLiteral("28FF0A1B2C3D0001"));
        const double value
            = ch0.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).toDouble();
        QCOMPARE(value, 21.5);
        QCOMPARE(channels.at(1).toObject().value(QStringLiteral("rom")).toString(), QStringLiteral("0000000000000000"));
    }

    // The window on the device server shows the gateway's values; when the server goes
    // away the port is reported lost as an unplugged adapter is, and once it is back a
    // new connect shows values again.
    void programShowsTheValuesAndConnectsAgain()
    {
        SKIP_WITHOUT_SER2NET();
        const QString port = StartLine();
        QVERIFY(!port.isEmpty());
        const auto form = OpenWindowOnPort(port, 100);
        QVERIFY(form);
        TFrame_Komunikace* panel = Child<TFrame_Komunikace>(form, "Frame_Komunikace1");
        QCOMPARE(panel->AfPortComboBox1->PortName(), port);
        QVERIFY(!panel->AfPortComboBox1->PortAbsent());

        ClickCheckBox(panel->CheckBox_Connect);
        QVERIFY2(form->ComPort()->Active(), qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
        TFrame_SensorBox* ch0 = form->Boxes().at(0);
        const QString value = QStringLiteral("%1 °C").arg(QLocale().toString(21.5, 'f', 1));
        QTRY_COMPARE_WITH_TIMEOUT(ch0->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0001"), 15000);
        QCOMPARE(ch0->Label_Value1->text(), value);
        QCOMPARE(Child<QLabel>(form, "Label_SWVer")->text(), QStringLiteral("Gateway FW version: V1.09"));

        FServer->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsConnected(), 15000);
        QVERIFY(!form->ComPort()->Active());
        QCOMPARE(FDialogs->Asked,
            QStringList {QStringLiteral("error: The communication port %1 is no longer available (the device server "
                                        "closed the connection). Connect again when the device is back.")
                             .arg(port)});

        QVERIFY(StartServer());
        ClickCheckBox(panel->CheckBox_Connect);
        QVERIFY2(form->ComPort()->Active(), qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
        // Connecting clears what the last link showed: what comes now comes through the new connection.
        QCOMPARE(ch0->Label_ROMCode->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(ch0->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0001"), 15000);
        QCOMPARE(ch0->Label_Value1->text(), value);
        QCOMPARE(FDialogs->Asked.size(), 1);
        Child<QAction>(form, "Disconnect1")->trigger();
        QVERIFY(!form->ComPort()->Active());
    }

    // The device server restarts while the command logs: the command says once that the
    // port is lost, opens it again on its own and logs good samples after it.
    void logReopensAfterTheDeviceServerRestarts()
    {
        SKIP_WITHOUT_SER2NET();
        const QString port = StartLine();
        QVERIFY(!port.isEmpty());
        const QString csv = FDir.filePath(QStringLiteral("through-server.csv"));
        auto dataLines = [&csv] { return LogDataLines(csv); };
        QProcess log;
        QVERIFY(StartProgram(log, CliBinary(),
            {QStringLiteral("log"), csv, QStringLiteral("--port"), port, QStringLiteral("--period"),
                QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("12")},
            10000));
        QString err;
        auto waitFor = [&](const std::function<bool()>& done, int deadlineMs) {
            return WaitWhileRunning(log, err, done, deadlineMs);
        };
        const bool logging = waitFor([&] { return dataLines() >= 2; }, 20000);
        if (!logging)
            log.kill();
        QVERIFY2(logging, qPrintable(err));

        FServer->Stop();
        const bool told = waitFor([&] { return err.contains(QLatin1String("trying to reopen it")); }, 20000);
        if (!told)
            log.kill();
        QVERIFY2(told, qPrintable(err));
        const int beforeRestart = dataLines();
        QVERIFY(StartServer());

        const bool ended = log.waitForFinished(90000);
        if (!ended)
            log.kill();
        err += QString::fromUtf8(log.readAllStandardError());
        QVERIFY2(ended, qPrintable(err));
        QCOMPARE(err.count(QStringLiteral("linkora-cli: the port %1 was lost: the device server closed the "
                                          "connection; trying to reopen it\n")
                               .arg(port)),
            1);
        QCOMPARE(err.count(QStringLiteral("linkora-cli: the port %1 is open again\n").arg(port)), 1);
        // Good polls after the reopening: the last sample holds the gateway's value.
        QVERIFY2(dataLines() > beforeRestart, qPrintable(err));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QVERIFY2(lines.last().contains("21.5") || lines.last().contains("21,5"), lines.last().constData());
        // Samples were skipped while the server was away: the command says so and fails.
        QCOMPARE(log.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("of 12 samples were skipped")), qPrintable(err));
    }

    // The simulator's own TCP port, for a machine without ser2net. A master that connects
    // takes the line over from one that stayed connected, as with a device server that
    // kicks its old user.
    void cliOnTheSimulatorsTcpPort()
    {
        TSimProcess sim;
        QVERIFY2(
            sim.Start({QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:0"), QStringLiteral("--no-drift")}),
            qPrintable(sim.Failure));
        QVERIFY2(sim.Path.startsWith(QLatin1String("tcp://127.0.0.1:")), qPrintable(sim.Path));
        QTcpSocket stale;
        stale.connectToHost(QHostAddress::LocalHost, QUrl(sim.Path).port());
        QVERIFY(stale.waitForConnected(10000));

        const TProgramRun info = RunCliOnPort(QStringLiteral("info"), sim.Path, {}, 60000);
        QVERIFY2(info.Code == 0, qPrintable(info.Err));
        QVERIFY2(
            info.Out.startsWith(QLatin1String("Firmware:      Gateway FW version: V1.09\n")), qPrintable(info.Out));
        QVERIFY(stale.state() == QAbstractSocket::UnconnectedState || stale.waitForDisconnected(10000));
    }

    // No device server there: one line naming the far end, a failing exit, at once.
    void unreachableServerFailsInOneLine_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");

        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(FreeTcpPort());
        QTest::newRow("refused") << refused
                                 << QStringLiteral("Cannot open port %1: the connection was refused").arg(refused);
        QTest::newRow("unknown host") << "tcp://no-such-host.invalid:4001"
                                      << "the host name no-such-host.invalid is not known";
    }

    void unreachableServerFailsInOneLine()
    {
        QFETCH(QString, port);
        QFETCH(QString, says);
        const TProgramRun run = RunCliOnPort(QStringLiteral("channels"), port, {}, 30000);
        QCOMPARE(run.Code, 1);
        QVERIFY2(OneLine(run.Err), qPrintable(run.Err));
        QVERIFY2(run.Err.startsWith(QStringLiteral("linkora-cli: cannot open %1: ").arg(port)), qPrintable(run.Err));
        QVERIFY2(run.Err.contains(says), qPrintable(run.Err));
        QVERIFY(run.Out.isEmpty());
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2ENetwork)
#include "tst_e2e_network.moc"
