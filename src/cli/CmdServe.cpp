// The service: the gateways on one bus polled without end and published after each
// full cycle. The work is the service library's; this file turns the command line and
// the configuration file into its options and runs it until a termination signal.

#include "cli/CommandTable.h"

#include "platform/TerminationSignals.h"
#include "service/Serve.h"
#include "service/ServeConfig.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <stdexcept>

namespace {

QList<QCommandLineOption> ServeOptionList()
{
    const TCommand* serve = FindCommand(QStringLiteral("serve"));
    // The serve command's own options followed by the link options, the same list used to rebuild
    // the given arguments and to parse them again.
    return serve->Options + LinkOptionList();
}

// The options as given, as arguments again, so that the file's settings can go before them.
QStringList GivenArguments(const QCommandLineParser& parser)
{
    // A flag is written back as --name; a value option is written as --name=value once for each
    // value given, so repeated values are kept.
    QStringList arguments;
    for (const QCommandLineOption& o : ServeOptionList()) {
        const QString name = o.names().constFirst();
        if (!parser.isSet(name))
            continue;
        if (o.valueName().isEmpty())
            arguments << QStringLiteral("--") + name;
        else
            for (const QString& v : parser.values(name))
                arguments << QStringLiteral("--%1=%2").arg(name, v);
    }
    return arguments;
}

} // namespace

int RunServe(TCliContext& cli, const QCommandLineParser& given, const QStringList& /*args*/)
{
    QStringList arguments = GivenArguments(given);
    // The other options are split into value options and flags for ConfigArguments; "config"
    // itself goes in neither list.
    if (given.isSet(QStringLiteral("config"))) {
        QStringList known;
        QStringList flags;
        for (const QCommandLineOption& o : ServeOptionList()) {
            const QString name = o.names().constFirst();
            if (name != QLatin1String("config"))
                (o.valueName().isEmpty() ? flags : known) << name;
        }
        QString error;
        const QStringList fromFile = ConfigArguments(given.value(QStringLiteral("config")), known, flags, error);
        if (!error.isEmpty())
            throw TUsageError {error};
        // The file's arguments come first, so when both give a value, the later one from the
        // command line is what QCommandLineParser::value returns.
        arguments = fromFile + arguments;
    }
    // The address option takes a list here; the link's own parsing knows one address.
    QString addresses = QStringLiteral("1");
    // QCommandLineParser::parse takes the first element as the program's name, so the program name
    // leads the list.
    QStringList linkArguments {CliProgram()};
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("--address=")))
            addresses = a.mid(10);
        else
            linkArguments << a;
    }
    QCommandLineParser parser;
    parser.addOptions(ServeOptionList());
    // The merged arguments are parsed afresh against the same option list; a value the link
    // options reject ends as a usage error.
    if (!parser.parse(linkArguments))
        throw TUsageError {parser.errorText()};

    const TLinkOptions link = ParseLink(parser);
    TServeOptions options;
    QString error;
    options.Link.Addresses = ParseAddressList(addresses, error);
    if (!error.isEmpty())
        throw TUsageError {error};
    options.Link.BaudRate = link.BaudRate;
    options.Link.Parity = link.Parity;
    options.Link.StopBits = link.StopBits;
    options.Link.PollIntervalMs = link.PollIntervalMs;
    // With --demo the session is prepared as in the other commands, and the service polls the demo
    // port instead of a named one.
    if (link.Demo) {
        cli.Session.Prepare(link);
        options.Link.Port = TGatewaySession::DemoPortName();
    } else
        options.Link.Port = link.Port;
    if (parser.isSet(QStringLiteral("metrics"))) {
        options.Metrics = true;
        if (!ParseListenAddress(
                parser.value(QStringLiteral("metrics")), options.MetricsHost, options.MetricsPort, error))
            throw TUsageError {error};
    }
    if (parser.isSet(QStringLiteral("mqtt"))) {
        options.Mqtt = true;
        TMqttOptions& m = options.MqttOptions;
        m.CaFile = parser.value(QStringLiteral("mqtt-cafile"));
        // Whether a CA file was given is handed to the broker address parsing along with the
        // address.
        if (!ParseBrokerAddress(parser.value(QStringLiteral("mqtt")), !m.CaFile.isEmpty(), m.Host, m.Port, error))
            throw TUsageError {error};
        if (parser.isSet(QStringLiteral("mqtt-credentials"))
            && !ReadMqttCredentials(parser.value(QStringLiteral("mqtt-credentials")), m.User, m.Password, error))
            throw TUsageError {error};
        if (parser.isSet(QStringLiteral("mqtt-prefix")))
            m.Naming.Prefix = parser.value(QStringLiteral("mqtt-prefix"));
        if (parser.isSet(QStringLiteral("mqtt-discovery-prefix")))
            m.Naming.DiscoveryPrefix = parser.value(QStringLiteral("mqtt-discovery-prefix"));
        // An explicit --bus is turned into a topic name; otherwise the bus is named from the port
        // being polled.
        m.Naming.Bus = parser.isSet(QStringLiteral("bus")) ? TopicName(parser.value(QStringLiteral("bus")))
                                                           : BusNameOfPort(options.Link.Port);
    }
    if (parser.isSet(QStringLiteral("descriptions"))) {
        try {
            options.Descriptions = ReadServeDescriptions(parser.value(QStringLiteral("descriptions")));
        } catch (const std::runtime_error& e) {
            // A file that cannot be read or understood becomes a usage error naming the option.
            throw TUsageError {QStringLiteral("--descriptions: %1").arg(QString::fromLocal8Bit(e.what()))};
        }
    }

    // Every service line goes to standard error with the program's name in front and is flushed at
    // once, so it shows up while the service runs.
    auto log = [&cli](const QString& line) {
        cli.Output.Err << CliProgram() << ": " << line << "\n";
        cli.Output.Err.flush();
    };
    TServe serve(options, log);
    if (!serve.Start(error))
        return cli.Fail(error);
    QStringList names;
    for (uint8_t a : options.Link.Addresses)
        names << QString::number(a);
    log(QStringLiteral("polling %1 at address %2").arg(options.Link.Port, names.join(QLatin1Char(','))));

    QEventLoop loop;
    // The loop runs until a termination signal quits it; only then is the service stopped and
    // "stopped" logged.
    CallOnTerminationSignals(&loop, [&loop] { loop.quit(); });
    loop.exec();
    serve.Stop();
    log(QStringLiteral("stopped"));
    return CliOk;
}
