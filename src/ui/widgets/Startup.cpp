/*
 * Turns the command line into TStartupOptions, builds the main window from them and runs the
 * program. LinkoraMain keeps a fixed order: it parses the arguments; it handles help, version and
 * errors before any application object exists; it checks for a single instance; it installs the
 * help opener, the application and the dialogs; it sets up the termination handler; it creates and
 * shows the window; it runs the event loop. It tears these down in reverse. Exit code 0 means
 * normal, help, version or an instance already running, and 2 means a bad command line.
 */
#include "ui/widgets/Startup.h"

#include "platform/widgets/AfPortComboBox.h"
#include "platform/AppIdentity.h"
#include "sim/DemoGateway.h"
#include "platform/widgets/ShellOpen.h"
#include "comm/widgets/FrameKomunikace.h"
#include "app/HelpOpener.h"
#include "platform/widgets/LinkoraApplication.h"
#include "ui/widgets/MainForm.h"
#include "platform/widgets/QtDialogs.h"
#include "platform/widgets/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QCheckBox>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {
// The same name is used to start the gateway and to offer its port, so the two match.
const char* const DemoPortName = "Simulated gateway";

// Every option the program takes; --help lists them from here.
struct TCommandLine
{
    // A fresh TCommandLine is built for each parse and for each help text; the constructor's order
    // of addOptions is the order the help lists.
    QCommandLineParser Parser;
    QCommandLineOption Port {QStringLiteral("port"),
        QStringLiteral("Use the serial port NAME: a system name such as ttyUSB0 (COM3 on Windows), a path such "
                       "as /dev/pts/3, or tcp://HOST:PORT for a serial device server. It is listed even when the "
                       "system does not list it."),
        QStringLiteral("NAME")};
    QCommandLineOption Demo {QStringLiteral("demo"),
        QStringLiteral("Run on the built-in simulated gateway and connect at once. The saved settings are left "
                       "alone.")};
    QCommandLineOption PollInterval {QStringLiteral("poll-interval"),
        QStringLiteral("Poll every MS milliseconds (10 to 60000) instead of the interval the baud rate gives."),
        QStringLiteral("MS")};
    QCommandLineOption ReportShown {QStringLiteral("report-shown"),
        QStringLiteral("Print \"shown <ms>\" once the main window is on screen, then quit (start-up "
                       "measurement).")};
    // Help and version can be given by a short or a long name.
    QCommandLineOption Help {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and quit.")};
    QCommandLineOption Version {{QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the program's name and version and quit.")};

    TCommandLine()
    {
        Parser.setApplicationDescription(QStringLiteral("%1 %2: %3")
                                             .arg(QString::fromLatin1(AppIdentificators::ApplicationName),
                                                 QString::fromLatin1(AppIdentificators::ApplicationVersion),
                                                 QString::fromLatin1(AppIdentificators::ApplicationDescription)));
        Parser.addOptions({Help, Version, Port, Demo, PollInterval, ReportShown});
    }
};

QString OptionDashes(const QString& name)
{
    // A one-character name gets one dash and a longer one gets two, so "q" gives "-q" and "colour"
    // gives "--colour".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

QString CommandLineHelp()
{
    // No application object is needed; the parser alone produces the text.
    TCommandLine line;
    QString text = line.Parser.helpText();
    // Without an application object Qt names the program by a placeholder.
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("linkora-tool"));
    return text;
}

QString VersionText()
{
    return QStringLiteral("%1 %2\n").arg(QString::fromLatin1(AppIdentificators::ApplicationName),
        QString::fromLatin1(AppIdentificators::ApplicationVersion));
}

TStartupOptions ParseCommandLine(const QStringList& arguments)
{
    TStartupOptions o;
    TCommandLine line;
    QCommandLineParser& p = line.Parser;
    // Parsing fails on unknown options or missing values. An unknown option is reported by its
    // first name with dashes, so "--colour" gives "Unknown option --colour."; other failures use
    // Qt's error text.
    if (!p.parse(arguments)) {
        const QStringList unknown = p.unknownOptionNames();
        o.Error = unknown.isEmpty() ? p.errorText()
                                    : QStringLiteral("Unknown option %1.").arg(OptionDashes(unknown.first()));
        return o;
    }
    // The first argument is the program name, which the parser skips; any further argument that is
    // not an option is an error.
    if (!p.positionalArguments().isEmpty()) {
        o.Error = QStringLiteral("Unexpected argument %1.").arg(p.positionalArguments().first());
        return o;
    }
    // These flags are read even when a later check sets Error, and LinkoraMain tests Help and
    // Version first, so "--demo --port x --help" prints help and exits 0.
    o.Help = p.isSet(line.Help);
    o.Version = p.isSet(line.Version);
    o.Demo = p.isSet(line.Demo);
    o.ReportShown = p.isSet(line.ReportShown);
    if (p.isSet(line.Port)) {
        o.Port = p.value(line.Port);
        // "--port=" sets the option with an empty value, which is refused.
        if (o.Port.isEmpty()) {
            o.Error = QStringLiteral("Option --port needs a port name.");
            return o;
        }
    }
    if (p.isSet(line.PollInterval)) {
        bool ok = false;
        // toInt fails on text that is not a number: "abc" and "5" are refused, while "250" gives
        // 250.
        const int ms = p.value(line.PollInterval).toInt(&ok);
        if (!ok || ms < 10 || ms > 60000) {
            o.Error = QStringLiteral("Option --poll-interval needs a number of milliseconds from 10 to 60000.");
            return o;
        }
        o.PollIntervalMs = ms;
    }
    if (o.Demo && !o.Port.isEmpty())
        o.Error = QStringLiteral("Options --demo and --port cannot be used together.");
    return o;
}

std::unique_ptr<TMainForm> CreateMainWindow(const TStartupOptions& options, QObject* demoParent)
{
    // The simulated gateway starts before the window is created, so its port exists when the form
    // offers it and connects.
    if (options.Demo)
        StartDemoGateway(demoParent, QString::fromLatin1(DemoPortName));
    auto form = std::make_unique<TMainForm>();
    // Demo mode neither loads nor saves the settings.
    form->SetSaveSettingsOnDestroy(!options.Demo);
    if (!options.Demo)
        form->LoadCommSettings();
    // 0 means no override, so the interval comes from the baud rate.
    if (options.PollIntervalMs > 0)
        form->SetPollIntervalOverride(options.PollIntervalMs);
    if (!options.Port.isEmpty())
        form->OfferPort(options.Port);
    if (options.Demo) {
        form->OfferPort(QString::fromLatin1(DemoPortName));
        form->Connect1Click();
    }
    return form;
}

int LinkoraMain(int argc, char** argv)
{
    // The timer starts first, so the "shown" time includes parsing and building the window.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The title set here is replaced by the start-up title once the application object exists.
    TLinkoraApplication::SetTitle(QString::fromLatin1(AppIdentificators::ApplicationTitle));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TStartupOptions options = ParseCommandLine(arguments);
    if (options.Help) {
        // Help and version go to stdout and end the program before the single-instance check, so
        // they work while another instance is running.
        std::fputs(qPrintable(CommandLineHelp()), stdout);
        return 0;
    }
    if (options.Version) {
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    }
    if (!options.Error.isEmpty()) {
        // The error and the help text go to stderr, and exit code 2 marks a bad command line.
        std::fprintf(stderr, "%s\n%s", qPrintable(options.Error), qPrintable(CommandLineHelp()));
        return 2;
    }

    // A second start ends quietly with code 0.
    if (!CheckOneInstance())
        return 0;
    // After the single-instance check: a second start must not remove the manual
    // that the running instance may have open.
    THelpOpener help;
    help.SetOpener(&ShellOpen);
    SetHelpOpener(&help);

    TLinkoraApplication app(argc, argv);
    TLinkoraApplication::SetTitle(QString::fromLatin1(AppIdentificators::StartupTitle));
    TQtDialogs dialogs;
    SetDialogs(&dialogs);

    // A logout, systemctl or kill ends the program as its own Exit does, settings saved.
    std::unique_ptr<TMainForm> form;
    // The handler is installed before the form exists; it captures form by reference and checks it
    // for null, so a signal during construction only quits.
    CallOnTerminationSignals(&app, [&form] {
        if (form)
            form->close();
        QCoreApplication::quit();
    });
    form = CreateMainWindow(options, &app);
    form->ShowPlaced();
    if (options.ReportShown) {
        // A zero-delay timer fires once the event loop runs, after ShowPlaced has put the window
        // on screen.
        QTimer::singleShot(0, &app, [&sinceStart] {
            std::printf("shown %lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int code = app.exec();
    // The form is destroyed while the dialogs and the help opener are still registered, and only
    // then are the global pointers to these stack objects cleared.
    form.reset();
    SetDialogs(nullptr);
    SetHelpOpener(nullptr);
    return code;
}
