// The program and linkora-cli on one simulated gateway, one after the other, as a
// technician would use them: a backup made by either is the same file byte for byte,
// and each restores the other's file.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "cli/CliCommands.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/RegionalText.h"
#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"
#include "recorder/RecorderSession.h"
#include "recorder/widgets/FormRecSettings.h"
#include "sim/GatewaySimulator.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

namespace {
struct TRun
{
    int Code = -1;
    QString Out;
    QString Err;
};

// The command line runs on the program's simulated gateway ("--demo" finds it running).
TRun Cli(QStringList args)
{
    args << QStringLiteral("--demo") << QStringLiteral("--poll-interval") << QStringLiteral("40");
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

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A log with the time of each data line, the first field after the seven header lines,
// replaced by its index among the times from..to; empty when a time is not one of them.
QByteArray WithoutSampleTimes(const QByteArray& log, const QDateTime& from, const QDateTime& to)
{
    QList<QByteArray> times;
    for (QDateTime t = from; t <= to; t = t.addSecs(1))
        times << EncodeSystemText(CSVField(LogTimeText(t), CSVSeparator()) + CSVSeparator());
    QList<QByteArray> lines = log.split('\n');
    for (int i = 7; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const auto it
            = std::find_if(times.begin(), times.end(), [&](const QByteArray& t) { return lines[i].startsWith(t); });
        if (it == times.end())
            return {};
        lines[i] = "<time>" + lines[i].mid(it->size());
    }
    return lines.join('\n');
}
} // namespace

class TestE2ECli : public QObject
{
    Q_OBJECT

    std::unique_ptr<QObject> FDemoParent;
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TRecordingDialogs> FDialogs;
    TGatewaySimulator* FSim = nullptr;
    QTemporaryDir FDir;

    void Connected(bool on)
    {
        Child<TFrame_Komunikace>(FForm, "Frame_Komunikace1")->CheckBox_Connect->setChecked(on);
        QTRY_COMPARE_WITH_TIMEOUT(Child<TFrame_Komunikace>(FForm, "Frame_Komunikace1")->IsConnected(), on, 10000);
    }

    void WaitForAllChannels()
    {
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(FForm->Boxes().begin(), FForm->Boxes().end(),
                                     [](const TFrame_SensorBox* b) { return b->Record().Number == b->Number(); }),
            15000);
    }

    std::array<TRomWords, 40> GatewayRoms() const
    {
        std::array<TRomWords, 40> roms;
        for (int n = 1; n <= 40; ++n)
            roms[size_t(n - 1)] = FSim->Model().ChannelRom(n);
        return roms;
    }

private slots:
    void init()
    {
        QVERIFY(FDir.isValid());
        FDialogs = std::make_unique<TRecordingDialogs>();
        FDemoParent = std::make_unique<QObject>();
        const TStartupOptions options = ParseCommandLine({QStringLiteral("linkora-tool"), QStringLiteral("--demo"),
            QStringLiteral("--poll-interval"), QStringLiteral("40")});
        QVERIFY(options.Error.isEmpty());
        FForm = CreateMainWindow(options, FDemoParent.get());
        FSim = FDemoParent->findChild<TGatewaySimulator*>();
        QVERIFY(FSim);
        FSim->SetWireTime(false);
        FSim->SetDriftEnabled(false);
        FForm->show();
        QVERIFY(Child<TFrame_Komunikace>(FForm, "Frame_Komunikace1")->IsConnected());
        WaitForAllChannels();
    }

    void cleanup()
    {
        FForm.reset();
        FDemoParent.reset();
        FDialogs.reset();
    }

    void backupsAreTheSameFile()
    {
        FDialogs->FileNames = {FDir.filePath(QStringLiteral("program"))};
        Child<QAction>(FForm, "Export1")->trigger();
        const QByteArray program = ReadAll(FDir.filePath(QStringLiteral("program.bin")));
        QCOMPARE(program.size(), 902);

        // One master on the line at a time: the program lets go while the command runs.
        Connected(false);
        const TRun r = Cli({QStringLiteral("backup"), FDir.filePath(QStringLiteral("cli.bin"))});
        QCOMPARE(r.Code, 0);
        QCOMPARE(ReadAll(FDir.filePath(QStringLiteral("cli.bin"))), program);
    }

    // The program's recorder and the command's log on the same gateway write the same
    // file: the header and the line of a sample byte for byte, its time aside (each is
    // checked to be a time of the test's own run).
    void logsAreTheSameFile()
    {
        const QDateTime from = QDateTime::currentDateTime().addSecs(-1);
        const QString programLog = FDir.filePath(QStringLiteral("program.csv"));
        FDialogs->FileNames = {programLog};
        Child<QAction>(FForm, "Startlogging1")->trigger();
        Child<QAction>(FForm, "StopLogging1")->trigger();

        Connected(false);
        const QString cliLog = FDir.filePath(QStringLiteral("cli.csv"));
        const TRun r = Cli({QStringLiteral("log"), cliLog, QStringLiteral("--period"), QStringLiteral("1"),
            QStringLiteral("--count"), QStringLiteral("1")});
        QCOMPARE(r.Code, 0);
        const QDateTime to = QDateTime::currentDateTime().addSecs(1);

        const QByteArray program = ReadAll(programLog);
        QCOMPARE(program.count('\n'), 8);
        QVERIFY2(!WithoutSampleTimes(program, from, to).isEmpty(), program.constData());
        QCOMPARE(WithoutSampleTimes(ReadAll(cliLog), from, to), WithoutSampleTimes(program, from, to));
    }

    // The longest sampling period is the same for the program's options and the command:
    // one past it is refused by both.
    void longestPeriodIsTheSameForBoth_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("beyond a timer's interval") << 3000000 << true;
        QTest::newRow("longest") << TRecorderSession::MaxPeriod << true;
        QTest::newRow("one past the longest") << TRecorderSession::MaxPeriod + 1 << false;
    }
    void longestPeriodIsTheSameForBoth()
    {
        QFETCH(int, period);
        QFETCH(bool, accepted);
        const QString text = QString::number(period);

        auto* options = Child<TForm_RecSettings>(FForm, "Form_RecSettings");
        options->SpinEdit_Period->selectAll();
        QTest::keyClicks(options->SpinEdit_Period, text);
        QCOMPARE(options->SpinEdit_Period->value() == period, accepted);
        if (accepted) {
            options->Button_SAVE->click();
            QCOMPARE(options->Period(), period);
            const QString programLog = FDir.filePath(QStringLiteral("program-%1.csv").arg(period));
            FDialogs->FileNames = {programLog};
            Child<QAction>(FForm, "Startlogging1")->trigger();
            QCOMPARE(Child<QTimer>(FForm, "Timer_recorder")->interval(), RecorderSchedule(period).IntervalMs);
            Child<QAction>(FForm, "StopLogging1")->trigger();
            QCOMPARE(ReadAll(programLog).count('\n'), 8);
        }

        Connected(false);
        const QString cliLog = FDir.filePath(QStringLiteral("cli-%1.csv").arg(period));
        const TRun r = Cli({QStringLiteral("log"), cliLog, QStringLiteral("--period"), text, QStringLiteral("--count"),
            QStringLiteral("1")});
        if (accepted) {
            QCOMPARE(r.Code, 0);
            QCOMPARE(ReadAll(cliLog).count('\n'), 8);
        } else {
            QCOMPARE(r.Code, 2);
            QVERIFY2(
                r.Err.contains(QStringLiteral("--period must be a whole number from 1 to 4294967, not '%1'").arg(text)),
                qPrintable(r.Err));
            QVERIFY(!QFile::exists(cliLog));
        }
    }

    void eachRestoresTheOthersFile()
    {
        TGatewayModel& gw = FSim->Model();
        const std::array<TRomWords, 40> original = GatewayRoms();
        Connected(false);
        const QString cliFile = FDir.filePath(QStringLiteral("by-cli.bin"));
        QCOMPARE(Cli({QStringLiteral("backup"), cliFile}).Code, 0);

        // The program opens the command's file into a changed gateway.
        gw.FreeChannel(1);
        gw.AssignChannel(12, {0x2801, 0x0203, 0x0405, 0x0607});
        Connected(true);
        FDialogs->FileNames = {cliFile};
        FDialogs->Answers = {true};
        Child<QAction>(FForm, "Import1")->trigger();
        QVERIFY(!FDialogs->Asked.isEmpty());
        QCOMPARE(FDialogs->Asked.last(), QStringLiteral("info: Channels has been overwritten."));
        QVERIFY(GatewayRoms() == original);

        // And the command restores the program's file into a changed gateway.
        FDialogs->FileNames = {FDir.filePath(QStringLiteral("by-program"))};
        Child<QAction>(FForm, "Export1")->trigger();
        gw.FreeChannel(21);
        gw.AssignChannel(33, {0x2811, 0x1213, 0x1415, 0x1617});
        Connected(false);
        const TRun r = Cli(
            {QStringLiteral("restore"), FDir.filePath(QStringLiteral("by-program.bin")), QStringLiteral("--yes")});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, QStringLiteral("Channels has been overwritten.\n"));
        QVERIFY(GatewayRoms() == original);
    }

    void restoreFailures()
    {
        Connected(false);
        const QString good = FDir.filePath(QStringLiteral("good.bin"));
        QCOMPARE(Cli({QStringLiteral("backup"), good}).Code, 0);

        // A file that is no backup: nothing is written.
        QByteArray bytes = ReadAll(good);
        bytes[10] = 0;
        const QString bad = FDir.filePath(QStringLiteral("bad.bin"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const TRun badRun = Cli({QStringLiteral("restore"), bad, QStringLiteral("--yes")});
        QCOMPARE(badRun.Code, 1);
        QVERIFY2(badRun.Err.contains(QLatin1String("Error reading file.")), qPrintable(badRun.Err));

        // Without --yes and no terminal to ask on.
        const TRun unasked = Cli({QStringLiteral("restore"), good});
        QCOMPARE(unasked.Code, 2);
        QVERIFY(unasked.Err.contains(QLatin1String("--yes")));

        // A gateway that does not take one channel: the check after the import names it.
        FSim->Model().FreeChannel(8);
        FSim->Model().SetRomWriteRefused(8, true);
        const TRun refused = Cli({QStringLiteral("restore"), good, QStringLiteral("--yes")});
        QCOMPARE(refused.Code, 1);
        QVERIFY2(refused.Err.contains(QLatin1String("The gateway did not take the file's ROM code in channel 7.")),
            qPrintable(refused.Err));
        QCOMPARE(refused.Err.count(QLatin1Char('\n')), 1);
    }

    void settingsSetAndGet()
    {
        Connected(false);
        const TRun set = Cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("com1.baud=19200"),
            QStringLiteral("com1.parity=even"), QStringLiteral("com1.address=17"), QStringLiteral("com1.stopbits=2"),
            QStringLiteral("com1.delay=30"), QStringLiteral("power=3")});
        QCOMPARE(set.Code, 0);
        const TGatewayModel& gw = FSim->Model();
        // Codes as the registers hold them: 192 for 19200 Bd, parity 2 even, two stop bits as 2.
        QCOMPARE(gw.Register(1004), uint16_t(192));
        QCOMPARE(gw.Register(1008), uint16_t(2));
        QCOMPARE(gw.Register(1003), uint16_t(17));
        QCOMPARE(gw.Register(1007), uint16_t(2));
        QCOMPARE(gw.Register(1054), uint16_t(30));
        QCOMPARE(gw.Register(1055), uint16_t(3));
        QVERIFY2(set.Out.contains(QLatin1String("com1.baud=19200\n")), qPrintable(set.Out));
        QVERIFY(set.Out.contains(QLatin1String("power=3\n")));

        const TRun get = Cli({QStringLiteral("settings"), QStringLiteral("get")});
        QCOMPARE(get.Code, 0);
        QCOMPARE(get.Out, set.Out);

        const TRun badKey = Cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("com2.baud=9600")});
        QCOMPARE(badKey.Code, 2);
        const TRun badBaud
            = Cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("com0.baud=14000")});
        QCOMPARE(badBaud.Code, 2);
        const TRun badPower = Cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("power=6")});
        QCOMPARE(badPower.Code, 2);
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2ECli)
#include "tst_e2e_cli.moc"
