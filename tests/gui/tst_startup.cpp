// Start-up: the command line, the main window it creates, the single-instance rule
// (in process and with the real program), and the application-wide error handler
// behind QApplication::notify.

#include "Child.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "platform/widgets/SingleInstance.h"
#include "ui/widgets/Startup.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/AppIdentity.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/LinkoraApplication.h"
#include "platform/widgets/QtDialogs.h"
#include "platform/widgets/SingleInstance.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <sys/types.h>

// Lets QVariant and the test framework carry the parsed start-up options by value.
Q_DECLARE_METATYPE(TStartupOptions)

namespace {
// Throws from inside event delivery, so the exception passes up through
// QCoreApplication::sendEvent and the application's notify, which is where the error handler sits.
class TThrowingObject : public QObject
{
public:
    // The exception text; each test sets it before sending the event, because the text is later
    // compared word for word, trailing space included.
    std::string Message;

protected:
    bool event(QEvent* e) override
    {
        // Only QEvent::User throws, so the object's ordinary events, such as its deletion, still
        // reach QObject::event.
        if (e->type() == QEvent::User)
            throw EAfComPortError(QString::fromStdString(Message));
        return QObject::event(e);
    }
};

// Starts the real program while this process holds the instance: it must end with 0
// without ever showing a window of its own.
bool SecondStartEndsQuietly()
{
    QProcess second;
    // With --report-shown the program prints a line starting with "shown" once it shows its
    // window, so the stdout check below can tell whether a window appeared.
    second.start(ToolBinary(), {QStringLiteral("--report-shown")});
    if (!second.waitForStarted(10000))
        return false;
    // The first instance answers on this thread, so keep its events running meanwhile.
    if (!QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000))
        return false;
    // Whether by a crash, a non-zero code or a "shown" line, any window or failure of the second
    // start makes this false.
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0
        && !second.readAllStandardOutput().contains("shown");
}

// Returns a fresh QSettings on each call, so a chain such as Store().setValue(...) writes through
// a temporary object that is destroyed at the end of the statement.
QSettings Store()
{
    return ProgramSettings();
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;

private slots:
    // A new recorder per test starts Asked empty; clearing the handler lets the unhandled-error
    // path show its dialog unless a test installs its own handler.
    void init()
    {
        FDialogs = std::make_unique<TRecordingDialogs>();
        TLinkoraApplication::SetOnException(nullptr);
    }

    // The handler is dropped before anything else because a test's lambda captures that test's
    // locals by reference, and those locals are already gone by now.
    void cleanup()
    {
        TLinkoraApplication::SetOnException(nullptr);
        FDialogs.reset();
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList() << QString() << false << 0 << QString();
        QTest::newRow("--port NAME") << QStringList {"--port", "ttyUSB1"} << "ttyUSB1" << false << 0 << QString();
        QTest::newRow("--port=PATH") << QStringList {"--port=/dev/pts/7"} << "/dev/pts/7" << false << 0 << QString();
        QTest::newRow("--demo") << QStringList {"--demo"} << QString() << true << 0 << QString();
        // The interval is accepted here because 50 lies within the 10 to 60000 ms range quoted by
        // the error rows below.
        QTest::newRow("--poll-interval") << QStringList {"--port", "/tmp/gw", "--poll-interval", "50"} << "/tmp/gw"
                                         << false << 50 << QString();
        QTest::newRow("--port without a name")
            << QStringList {"--port"} << QString() << false << 0 << "Missing value after '--port'.";
        QTest::newRow("--port with an empty name")
            << QStringList {"--port="} << QString() << false << 0 << "Option --port needs a port name.";
        QTest::newRow("interval not a number") << QStringList {"--poll-interval", "fast"} << QString() << false << 0
                                               << "Option --poll-interval needs a number of milliseconds from 10 "
                                                  "to 60000.";
        // 1 ms falls below the lower bound of 10 and gets the same message as a non-number.
        QTest::newRow("interval too short") << QStringList {"--poll-interval", "1"} << QString() << false << 0
                                            << "Option --poll-interval needs a number of milliseconds from 10 "
                                               "to 60000.";
        QTest::newRow("unknown option") << QStringList {"--colour"} << QString() << false << 0
                                        << "Unknown option --colour.";
        QTest::newRow("stray argument") << QStringList {"ttyUSB0"} << QString() << false << 0
                                        << "Unexpected argument ttyUSB0.";
        // Both options are parsed, yet the pair is refused as a whole.
        QTest::newRow("demo with a port") << QStringList {"--demo", "--port", "ttyS0"} << "ttyS0" << true << 0
                                          << "Options --demo and --port cannot be used together.";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, port);
        QFETCH(bool, demo);
        QFETCH(int, pollMs);
        QFETCH(QString, error);
        // The list stands in for argv, so the program name comes first and only the entries after
        // it are parsed as options.
        const TStartupOptions o = ParseCommandLine(QStringList {"linkora-tool"} + arguments);
        QCOMPARE(o.Error, error);
        // Rows whose error names --port stop here, so their port, demo and interval cells are
        // never compared; the "demo with a port" row lists ttyS0 and true only for readability.
        // Every other error row, such as "fast" or "--colour", must still leave the defaults of an
        // empty port, false and 0.
        if (!error.isEmpty() && error.contains(QLatin1String("--port")))
            return;
        QCOMPARE(o.Port, port);
        QCOMPARE(o.Demo, demo);
        QCOMPARE(o.PollIntervalMs, pollMs);
    }

    void fileDialogFilters_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("qt");
        // Input is "text|pattern" pairs; the output is Qt's "text (patterns)" form, with filters
        // joined by ";;".
        QTest::newRow("one pair") << "Backup files (*.bin)|*.bin"
                                  << "Backup files (*.bin)";
        // When the text lacks the pattern, the pattern is added in parentheses.
        QTest::newRow("pattern not in the text") << "Backup files|*.bin"
                                                 << "Backup files (*.bin)";
        QTest::newRow("two pairs") << "Text files (*.txt)|*.txt|All files (*.*)|*.*"
                                   << "Text files (*.txt);;All files (*.*)";
        // Patterns match whatever the case of the names; the text need not repeat them.
        QTest::newRow("pattern in the text in another case") << "Text files (*.txt)|*.TXT|All files (*.*)|*.*"
                                                             << "Text files (*.txt);;All files (*.*)";
        // The semicolon-separated patterns become space-separated inside one pair of parentheses.
        QTest::newRow("several patterns") << "Logs|*.csv;*.txt"
                                          << "Logs (*.csv *.txt)";
        // Without any '|', the string is taken as already in Qt's form and returned unchanged.
        QTest::newRow("already Qt's form") << "CSV files (*.csv)"
                                           << "CSV files (*.csv)";
    }

    void fileDialogFilters()
    {
        QFETCH(QString, given);
        QFETCH(QString, qt);
        QCOMPARE(QtFileFilter(given), qt);
    }

    void badCommandLineEndsBeforeAnyWindow()
    {
        QProcess program;
        // "--port" without a value is enough to make parsing fail before any window is created.
        program.start(ToolBinary(), {QStringLiteral("--port")});
        QVERIFY(program.waitForFinished(20000));
        // Exit code 2 marks a usage error, unlike the 0 of help and version; the message goes to
        // stderr.
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().startsWith("Missing value after '--port'."));
    }

    void helpAndVersionEndAtOnceWithZero()
    {
        QProcess help;
        help.start(ToolBinary(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(20000));
        QCOMPARE(help.exitCode(), 0);
        const QByteArray text = help.readAllStandardOutput();
        QVERIFY(text.startsWith("Usage: linkora-tool [options]"));
        for (const char* option :
            {"-h, --help", "-v, --version", "--port <NAME>", "--demo", "--poll-interval <MS>", "--report-shown"})
            QVERIFY2(text.contains(option), option);

        QProcess version;
        version.start(ToolBinary(), {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(20000));
        QCOMPARE(version.exitCode(), 0);
        // Compared byte for byte, trailing newline included.
        QCOMPARE(version.readAllStandardOutput(), QByteArray("LINKORA Tool V1.09.3\n"));
    }

    void terminationSignalClosesAsExitDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    // A logout or a kill must not lose the user's settings: the program ends as its
    // own Exit does, with exit code 0 and the settings written.
    void terminationSignalClosesAsExitDoes()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Home, config and runtime folders point into the temporary directory, so this run's
        // settings file and instance socket stay apart from the user's.
        QProcessEnvironment env = SandboxEnvironment(home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        // The port path does not exist, which lets the program start with the port named but
        // without a device behind it.
        const QString port = home.filePath(QStringLiteral("ttyLINK"));

        QProcess program;
        QVERIFY(StartProgram(program, ToolBinary(), {QStringLiteral("--port"), port}, 10000, env));
        // The instance socket is there once the main window exists, after the handlers.
        const QString socket = runtime + QLatin1Char('/') + QString::fromLatin1(AppIdentificators::InstanceName);
        // Signalling before the socket exists could reach the program while the default action
        // still applies and end it abnormally.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, 30000));

        // kill returns 0 when the signal was delivered.
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(30000));
        // A normal exit with code 0, rather than a crash status, shows the signal went through the
        // program's own closing path.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // The INI file is read straight from the sandbox's config folder, so these values are the
        // ones the closing program wrote.
        QSettings saved(ProgramSettingsFile(env.value(QStringLiteral("XDG_CONFIG_HOME"))), QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("CommSetting/ComName")).toString(), port);
        QCOMPARE(saved.value(QStringLiteral("CommSetting/BR_Index")).toInt(), 5);
    }

    void portFromTheCommandLineIsListedAndChosen()
    {
        // A pseudo-terminal's link named before its simulator runs: absent until the path is there.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ttyLINK"));
        // The options are filled in directly, as ParseCommandLine would for "--port PATH
        // --poll-interval 40".
        TStartupOptions o;
        o.Port = path;
        o.PollIntervalMs = 40;
        QObject owner;
        const auto form = CreateMainWindow(o, &owner);
        TAfPortComboBox* ports = Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->AfPortComboBox1;
        QCOMPARE(ports->PortName(), path);
        // While nothing exists at the path, the entry still carries the name but is marked "
        // (absent)".
        QCOMPARE(ports->currentText(), path + QStringLiteral(" (absent)"));
        QVERIFY(!Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QCOMPARE(form->Communicator()->PollInterval(), 40);
        // The named port survives the refresh of the list, and shows once it is there.
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Timer_UpdateTimer();
        QCOMPARE(ports->PortName(), path);
        QVERIFY(ports->PortAbsent());
        // Creating an empty file at the path is enough for the next list refresh to treat the port
        // as present.
        QFile device(path);
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Timer_UpdateTimer();
        QCOMPARE(ports->PortName(), path);
        QCOMPARE(ports->currentText(), path);
        QVERIFY(!ports->PortAbsent());
        // A rate change keeps the shortened interval.
        form->Frame_Komunikace1ComboBox_BaudRateChange();
        QCOMPARE(form->Communicator()->PollInterval(), 40);
    }

    void demoConnectsToTheBuiltInGatewayAndLeavesTheSettingsAlone()
    {
        // Known stored values are written first, so the end of the test can show the demo run did
        // not overwrite them.
        Store().clear();
        Store().setValue(QStringLiteral("CommSetting/ComNum"), 0);
        Store().setValue(QStringLiteral("CommSetting/ComName"), QStringLiteral("ttyUSB3"));
        Store().setValue(QStringLiteral("CommSetting/BR_Index"), 2);
        // The sync runs on a fresh QSettings, so the values written by the temporaries above are
        // on disk before the window reads them.
        Store().sync();
        {
            TStartupOptions o;
            o.Demo = true;
            QObject owner;
            const auto form = CreateMainWindow(o, &owner);
            QCOMPARE(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->AfPortComboBox1->PortName(),
                QStringLiteral("Simulated gateway"));
            QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
            QVERIFY(form->ComPort()->Active());
            // The demo uses rate index 5 whatever was stored; the stored index was 2.
            QCOMPARE(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->ComboBox_BaudRate->currentIndex(), 5);
            // The labels fill only once the built-in gateway has answered, so the check polls for
            // up to 15 s instead of reading once.
            QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(form, "Label_HWVer")->text().isEmpty(), 15000);
            // Box 20, the twenty-first, must have received its ROM code from the simulated
            // gateway.
            QTRY_VERIFY_WITH_TIMEOUT(!form->Boxes().at(20)->Label_ROMCode->text().isEmpty(), 15000);
            QVERIFY(FDialogs->Asked.isEmpty());
        }
        QCOMPARE(Store().value(QStringLiteral("CommSetting/ComName")).toString(), QStringLiteral("ttyUSB3"));
        QCOMPARE(Store().value(QStringLiteral("CommSetting/BR_Index")).toInt(), 2);
    }

    void errorFromAnEventHandlerReachesTheHandler()
    {
        QStringList handled;
        TLinkoraApplication::SetOnException(
            [&handled](const std::exception& e) { handled << QString::fromStdString(e.what()); });
        TThrowingObject thrower;
        thrower.Message = "Read data error - AfComPort1 ";
        QEvent userEvent(QEvent::User);
        // sendEvent delivers at once, so the handler has already run when the next line checks it.
        QCoreApplication::sendEvent(&thrower, &userEvent);
        QCOMPARE(handled, QStringList {QStringLiteral("Read data error - AfComPort1 ")});

        // From a timer, as the poll cycle runs.
        QTimer::singleShot(0, &thrower, [] { throw std::runtime_error("Write data error - AfComPort1 "); });
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 10000);
        QCOMPARE(handled.last(), QStringLiteral("Write data error - AfComPort1 "));
        // An installed handler replaces the dialog, so nothing may be shown.
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    void errorWithoutAHandlerIsShown()
    {
        TThrowingObject thrower;
        thrower.Message = "Cannot open port ttyS9: No such file or directory";
        QEvent userEvent(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &userEvent);
        // A thrown int is not a std::exception and carries no text, so it is reported as "Unknown
        // error."
        Guarded([] { throw 42; });
        // The entries are in throw order, each prefixed with "error: ".
        QCOMPARE(FDialogs->Asked,
            QStringList({QStringLiteral("error: Cannot open port ttyS9: No such file or directory"),
                QStringLiteral("error: Unknown error.")}));
    }

    void mainWindowHandlesWhatReachesNotify()
    {
        TMainForm form;
        // COM7 is not a real port here, so it is added by hand before being selected.
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->AddExtraPort(QStringLiteral("COM7"));
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->SetPortName(QStringLiteral("COM7"));
        TThrowingObject thrower;
        thrower.Message = "Error setting parameters from DCB";
        QEvent userEvent(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &userEvent);
        // With a main window existing, this error text is extended with the selected port's name,
        // written "COM 7", and the expected string must match exactly.
        QCOMPARE(FDialogs->Asked,
            QStringList {QStringLiteral("error: Error setting parameters from DCB. COM 7 probably does not suport the "
                                        "selected baudrate.")});
    }

    void oneInstancePerName()
    {
        TOneProgramInstance first(QStringLiteral("LINKORA TestV9.99.1"));
        TOneProgramInstance second(QStringLiteral("LINKORA TestV9.99.1"));
        TOneProgramInstance otherVersion(QStringLiteral("LINKORA TestV9.99.2"));
        QVERIFY(first.TryAcquire());
        QVERIFY(!second.TryAcquire());
        QVERIFY(otherVersion.TryAcquire());
        QVERIFY(first.LockPath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));

        QWidget window;
        window.showMinimized();
        QVERIFY(window.windowState() & Qt::WindowMinimized);
        QVERIFY(first.Listen([&window] { BringToFront(&window); }));
        // An instance that failed to acquire can still reach the holder's listener, whose callback
        // restores the minimised window.
        QVERIFY(second.NotifyRunning(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!(window.windowState() & Qt::WindowMinimized), 10000);
        QVERIFY(window.isVisible());

        // Nobody listens under the other name.
        TOneProgramInstance stranger(QStringLiteral("LINKORA TestV9.99.3"));
        // With no listener under the name, the notification fails within the 200 ms allowed.
        QVERIFY(!stranger.NotifyRunning(200));
    }

    void secondStartOfTheProgramRaisesTheFirstAndEnds()
    {
        QVERIFY2(QFileInfo::exists(ToolBinary()), qPrintable(ToolBinary()));
        // Taking the program's own instance name makes the real program, started next, find it
        // held.
        TOneProgramInstance running(QString::fromLatin1(AppIdentificators::InstanceName));
        QVERIFY(running.TryAcquire());
        QWidget window;
        window.showMinimized();
        int raised = 0;
        QVERIFY(running.Listen([&] {
            ++raised;
            BringToFront(&window);
        }));

        QVERIFY(SecondStartEndsQuietly());
        // Exactly one raise: the second start notifies once and then ends.
        QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 10000);
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    }

    void anotherVersionRunsBesideIt()
    {
        // An older version's name does not block this one, so the program acquires its own
        // instance, shows its window and exits with 0.
        TOneProgramInstance older(QStringLiteral("LINKORA ToolV1.09.2"));
        QVERIFY(older.TryAcquire());
        int raised = 0;
        QVERIFY(older.Listen([&raised] { ++raised; }));

        QProcess program;
        program.start(ToolBinary(), {QStringLiteral("--report-shown")});
        QVERIFY(program.waitForStarted(10000));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(program.readAllStandardOutput().startsWith("shown "), qPrintable(program.readAllStandardError()));
        // Events are delivered first, so a notification, had one been sent, would already have
        // changed the count.
        QCoreApplication::processEvents();
        QCOMPARE(raised, 0);
    }

    // Last: this process keeps the instance from here on, as the program does.
    void secondStartRaisesTheMainWindowUntilItCloses()
    {
        // This process holds the program's instance until it ends, which is why this test runs
        // last.
        QVERIFY(CheckOneInstance());
        TMainForm form;
        form.showMinimized();
        QVERIFY(form.windowState() & Qt::WindowMinimized);

        QVERIFY(SecondStartEndsQuietly());
        QTRY_VERIFY_WITH_TIMEOUT(!(form.windowState() & Qt::WindowMinimized), 10000);
        QVERIFY(form.isVisible());

        // After its close handler the window no longer answers; the instance is still taken.
        form.close();
        // The instance stays taken after the close, yet with no listener left, the notify attempt
        // fails within 300 ms.
        TOneProgramInstance later(QString::fromLatin1(AppIdentificators::InstanceName));
        QVERIFY(!later.TryAcquire());
        QVERIFY(!later.NotifyRunning(300));
        QVERIFY(!form.isVisible());
    }
};

// Runs the tests under TLinkoraApplication, so the notify override and its error handler are the
// ones the error tests exercise.
LINKORA_SANDBOXED_TEST_MAIN(TLinkoraApplication, TestStartup)
#include "tst_startup.moc"
