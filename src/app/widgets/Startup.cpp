/*
 * Starts the windowed program. It parses the command line, stops early on --help or a usage error,
 * lets only one instance run, then builds the main window and runs the event loop.
 * ParseCommandLine fills TStartupOptions, and CreateMainWindow turns them into a configured
 * TMainForm. LinkoraMain ties both to the application object, the dialog service and the
 * termination signals. Demo mode replaces the stored settings with a simulated gateway port and
 * ticks the connect box at once.
 */
#include "Startup.h"

#include "AfPortComboBox.h"
#include "AppIdentity.h"
#include "DemoGateway.h"
#include "FrameKomunikace.h"
#include "LinkoraApplication.h"
#include "MainForm.h"
#include "QtDialogs.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {
const char* const DemoPortName = "Simulated gateway";
}

QString CommandLineHelp()
{
    return QStringLiteral("Usage: linkora-tool [--port NAME] [--demo]\n"
                          "  --port NAME  use the serial port NAME (a system name such as ttyUSB0, or a path\n"
                          "               such as /dev/pts/3)\n"
                          "  --demo       run on the built-in simulated gateway and connect at once\n");
}

TStartupOptions ParseCommandLine(const QStringList& arguments)
{
    TStartupOptions o;
    bool portGiven = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // value consumes the next argument by advancing i. At the end of the list it records an
        // error and returns an empty string, and the loop then breaks on that error.
        const auto value = [&](const QString& option) -> QString {
            if (i + 1 >= arguments.size()) {
                o.Error = QStringLiteral("Option %1 needs a value.").arg(option);
                return {};
            }
            return arguments[++i];
        };
        if (a == QLatin1String("--port")) {
            o.Port = value(a);
            portGiven = true;
        } else if (a.startsWith(QLatin1String("--port="))) {
            // 7 is the length of "--port=", so "--port=ttyUSB0" gives "ttyUSB0". "--port=" alone
            // gives an empty name, which the check after the loop rejects.
            o.Port = a.mid(7);
            portGiven = true;
        } else if (a == QLatin1String("--demo")) {
            o.Demo = true;
        } else if (a == QLatin1String("--poll-interval")) {
            const QString v = value(a);
            bool ok = false;
            const int ms = v.toInt(&ok);
            // An error from a missing value is kept as it is. Otherwise a non-number or a value
            // outside 10..60000 fails, for example "5" or "abc".
            if (o.Error.isEmpty() && (!ok || ms < 10 || ms > 60000))
                o.Error = QStringLiteral("Option --poll-interval needs a number of milliseconds from 10 to 60000.");
            else
                o.PollIntervalMs = ms;
        } else if (a == QLatin1String("--report-shown")) {
            o.ReportShown = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else {
            o.Error = QStringLiteral("Unknown option %1.").arg(a);
        }
        // The first error ends parsing, so later arguments are not looked at and only one message
        // is reported.
        if (!o.Error.isEmpty())
            break;
    }
    // These checks run after the loop, so the order of --demo and --port on the line does not
    // matter.
    if (o.Error.isEmpty() && o.Demo && !o.Port.isEmpty())
        o.Error = QStringLiteral("Options --demo and --port cannot be used together.");
    // portGiven tells an empty --port value apart from no --port at all; only the first is an
    // error.
    if (o.Error.isEmpty() && portGiven && o.Port.isEmpty())
        o.Error = QStringLiteral("Option --port needs a port name.");
    return o;
}

std::unique_ptr<TMainForm> CreateMainWindow(const TStartupOptions& options, QObject* demoParent)
{
    // The simulated gateway is started before the form is built, with demoParent passed as its
    // parent.
    if (options.Demo)
        StartDemoGateway(demoParent, QString::fromLatin1(DemoPortName));
    auto form = std::make_unique<TMainForm>();
    // In demo mode the stored communication settings are neither loaded nor saved, so a demo run
    // leaves them as they were.
    form->SetSaveSettingsOnDestroy(!options.Demo);
    if (!options.Demo)
        form->LoadCommSettings();
    if (options.PollIntervalMs > 0)
        form->SetPollIntervalOverride(options.PollIntervalMs);
    TAfPortComboBox* ports = form->Frame_Komunikace1->AfPortComboBox1;
    if (!options.Port.isEmpty()) {
        // The port is added before it is selected, so the name is in the list when SetPortName
        // looks for it.
        ports->AddExtraPort(options.Port);
        ports->SetPortName(options.Port);
    }
    if (options.Demo) {
        const QString demoPort = QString::fromLatin1(DemoPortName);
        ports->AddExtraPort(demoPort);
        ports->SetPortName(demoPort);
        // Ticking the connect box is how --demo connects at once.
        form->Frame_Komunikace1->CheckBox_Connect->setChecked(true);
    }
    return form;
}

int LinkoraMain(int argc, char** argv)
{
    // The timer starts first, so --report-shown measures from entry to the first event-loop turn
    // after the window is shown.
    QElapsedTimer sinceStart;
    sinceStart.start();
    TLinkoraApplication::SetTitle(QString::fromLatin1(AppIdentificators::ApplicationTitle));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TStartupOptions options = ParseCommandLine(arguments);
    // Help and usage errors return before the single-instance check and before the application
    // object exists. Help exits with 0 and a usage error with 2.
    if (options.Help) {
        std::fputs(qPrintable(CommandLineHelp()), stdout);
        return 0;
    }
    if (!options.Error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(options.Error), qPrintable(CommandLineHelp()));
        return 2;
    }

    // A second instance ends here with exit code 0.
    if (!CheckOneInstance())
        return 0;

    TLinkoraApplication app(argc, argv);
    TLinkoraApplication::SetTitle(QString::fromLatin1(AppIdentificators::StartupTitle));
    TQtDialogs dialogs;
    SetDialogs(&dialogs);

    // A logout, systemctl or kill ends the program as its own Exit does, settings saved.
    std::unique_ptr<TMainForm> form;
    // The handler is registered before the form exists and captures form by reference. It closes
    // the window only once one has been made, and it always quits the loop.
    CallOnTerminationSignals(&app, [&form] {
        if (form)
            form->close();
        QCoreApplication::quit();
    });
    form = CreateMainWindow(options, &app);
    form->ShowPlaced();
    if (options.ReportShown) {
        // A zero-delay timer fires on the first loop turn after ShowPlaced. It prints the elapsed
        // milliseconds and quits, so a script can time startup.
        QTimer::singleShot(0, &app, [&sinceStart] {
            std::printf("shown %lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int code = app.exec();
    // The form is destroyed while the dialog service is still set, so its destructor, which may
    // save settings, runs with a service in place.
    form.reset();
    SetDialogs(nullptr);
    return code;
}
