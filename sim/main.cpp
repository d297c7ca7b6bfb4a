// linkora-gateway-sim: the simulated gateway behind a pseudo-terminal, for the program,
// for other Modbus masters and for tests. Prints the pseudo-terminal's path (or, with
// --listen, the tcp:// name) on the first line of its output and serves it until interrupted.

#include "platform/AppIdentity.h"
#include "platform/TerminationSignals.h"
#include "sim/GatewaySimulator.h"
#include "sim/SimTransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <utility>

namespace {
// Reads one fault probability into rate. An option that was not given leaves rate as it was, so
// the field keeps its TFaultRates default. A value that is not a number, or lies outside 0..1,
// fails with a message naming the option: --drop 1.5 gives "--drop takes a probability from 0 to
// 1".
bool Rate(const QCommandLineParser& parser, const QCommandLineOption& option, double& rate, QString& error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    rate = parser.value(option).toDouble(&ok);
    if (!ok || rate < 0 || rate > 1) {
        error = QStringLiteral("--%1 takes a probability from 0 to 1").arg(option.names().constFirst());
        return false;
    }
    return true;
}

// Prints the message to standard error after the program's name and returns 1, so main can end
// with return Fail(...) and exit with that status.
int Fail(const QString& message)
{
    QTextStream(stderr) << "linkora-gateway-sim: " << message << Qt::endl;
    return 1;
}
} // namespace

int main(int argc, char* argv[])
{
    // The application object must exist before parser.process, which reads its arguments; the name
    // and version set next are what --help and --version print.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkora-gateway-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentificators::ApplicationVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated LINKORA gateway: a Modbus RTU slave with the gateway's register map and commands, "
                       "served on a pseudo-terminal."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pty(
        QStringLiteral("pty"), QStringLiteral("Serve on a new pseudo-terminal (the default)."));
    const QCommandLineOption link(QStringLiteral("link"),
        QStringLiteral("Keep a symbolic link to the pseudo-terminal at <path>, removed on exit."),
        QStringLiteral("path"));
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Serve on a TCP port instead, as a serial device server passes the line's raw bytes: "
                       "tcp://ADDRESS:PORT (port 0 takes a free one)."),
        QStringLiteral("tcp://address:port"));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"), QStringLiteral("Start from the JSON scenario <file>."), QStringLiteral("file"));
    const QCommandLineOption firmwareOut(QStringLiteral("firmware-out"),
        QStringLiteral("On exit, save the uploaded firmware image to <file>."), QStringLiteral("file"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The gateway port the link stands for: usb (address 1, the default), rs485 or rs232 "
                       "(address and response delay from the port's settings)."),
        QStringLiteral("port"), QStringLiteral("usb"));
    const QCommandLineOption address(
        QStringLiteral("address"), QStringLiteral("Answer at slave address <n> on the usb port."), QStringLiteral("n"));
    const QCommandLineOption wireTime(
        QStringLiteral("wire-time"), QStringLiteral("Take as long to answer as the bytes need at the baud rate."));
    const QCommandLineOption noDrift(QStringLiteral("no-drift"), QStringLiteral("Keep all readings constant."));
    const QCommandLineOption seed(
        QStringLiteral("seed"), QStringLiteral("Seed of the readings' drift and of the faults."), QStringLiteral("n"));
    const QCommandLineOption drop(
        QStringLiteral("drop"), QStringLiteral("Drop replies with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption badCrc(
        QStringLiteral("bad-crc"), QStringLiteral("Corrupt the CRC with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption split(QStringLiteral("split"),
        QStringLiteral("Send replies in two parts with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption noise(
        QStringLiteral("noise"), QStringLiteral("Put noise before replies with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption delay(
        QStringLiteral("delay"), QStringLiteral("Delay replies with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption echo(QStringLiteral("echo"),
        QStringLiteral("Echo the request before the reply with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption leadingZero(QStringLiteral("leading-zero"),
        QStringLiteral("Put a 0x00 before replies with probability <p>, as a transceiver turning round may."),
        QStringLiteral("p"));
    const QCommandLineOption wrongAddress(QStringLiteral("wrong-address"),
        QStringLiteral("Answer with another slave's address with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption wrongFunction(QStringLiteral("wrong-function"),
        QStringLiteral("Answer with another function code with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption exception(QStringLiteral("exception"),
        QStringLiteral("Refuse requests with exception 06 (busy) with probability <p>."), QStringLiteral("p"));
    const QCommandLineOption halfDuplex(QStringLiteral("half-duplex"),
        QStringLiteral("A request arriving while a reply is still going out collides with it (use with --wire-time)."));
    const QCommandLineOption delayMs(
        QStringLiteral("delay-ms"), QStringLiteral("Length of a delay (default 50)."), QStringLiteral("ms"));
    const QCommandLineOption splitMs(QStringLiteral("split-ms"),
        QStringLiteral("Pause between the parts of a split reply (default 5)."), QStringLiteral("ms"));
    parser.addOptions({pty, link, listen, scenario, firmwareOut, port, address, wireTime, noDrift, seed, drop, badCrc,
        split, noise, delay, echo, leadingZero, wrongAddress, wrongFunction, exception, halfDuplex, delayMs, splitMs});
    // Handles --help and --version and rejects unknown options here, ending the process, so every
    // check below runs on options that parsed.
    parser.process(app);

    // The scenario is loaded first so that a --seed given on the command line overrides the
    // scenario's own seed. A scenario that fails to load ends the program before any port is
    // opened.
    TSimScenario start = DefaultScenario();
    QString error;
    if (parser.isSet(scenario) && !LoadScenario(parser.value(scenario), start, error))
        return Fail(error);
    if (parser.isSet(seed)) {
        bool ok = false;
        start.Seed = parser.value(seed).toUInt(&ok);
        if (!ok)
            return Fail(QStringLiteral("--seed takes a whole number from 0 to 4294967295"));
    }

    // The simulator starts from the chosen scenario; the switches that follow only toggle its
    // wire-time, half-duplex and drift behaviour.
    TGatewaySimulator simulator(start);
    simulator.SetWireTime(parser.isSet(wireTime));
    simulator.SetHalfDuplex(parser.isSet(halfDuplex));
    simulator.SetDriftEnabled(!parser.isSet(noDrift));

    // The port name is matched without regard to case. usb, the option's default, makes no
    // SetLinkPort call, and any name other than the three ends the program.
    const QString portName = parser.value(port).toLower();
    if (portName == QLatin1String("rs485"))
        simulator.SetLinkPort(TLinkPort::Rs485);
    else if (portName == QLatin1String("rs232"))
        simulator.SetLinkPort(TLinkPort::Rs232);
    else if (portName != QLatin1String("usb"))
        return Fail(QStringLiteral("--port must be usb, rs485 or rs232"));
    if (parser.isSet(address)) {
        // The RS485 and RS232 ports answer at their settings' address, which the master may
        // change at any time; a fixed address given here would be overwritten at once.
        if (simulator.LinkPort() != TLinkPort::Usb)
            return Fail(QStringLiteral("--address applies to the usb port only; set the rs485 or rs232 address in "
                                       "the scenario's settings"));
        // toInt is called without a success flag: text that is not a number gives 0, which the
        // 1..247 check then refuses, just as it refuses 0 or 248.
        const int a = parser.value(address).toInt();
        if (a < 1 || a > 247)
            return Fail(QStringLiteral("--address must lie in 1..247"));
        simulator.SetSlaveAddress(static_cast<uint8_t>(a));
    }

    // The chained calls stop at the first option that fails, so error holds that option's message.
    // Options not given stay at the TFaultRates defaults.
    TFaultRates rates;
    if (!Rate(parser, drop, rates.Drop, error) || !Rate(parser, badCrc, rates.BadCrc, error)
        || !Rate(parser, split, rates.Split, error) || !Rate(parser, noise, rates.Noise, error)
        || !Rate(parser, delay, rates.Delay, error) || !Rate(parser, echo, rates.Echo, error)
        || !Rate(parser, leadingZero, rates.LeadingZero, error)
        || !Rate(parser, wrongAddress, rates.WrongAddress, error)
        || !Rate(parser, wrongFunction, rates.WrongFunction, error) || !Rate(parser, exception, rates.Exception, error))
        return Fail(error);
    // The probabilities together must not exceed 1: --drop 0.6 with --bad-crc 0.5 sums to 1.1 and
    // is refused, while 0.6 with 0.4 passes.
    if (rates.Sum() > 1.0)
        return Fail(QStringLiteral("the fault probabilities add up to more than 1"));
    simulator.Faults().SetRates(rates);
    // The fault generator is reseeded only when --seed was given; otherwise SetSeed is not called.
    if (parser.isSet(seed))
        simulator.Faults().SetSeed(start.Seed);
    // Each pair ties an option to the fault field it sets, so one check covers both. A value that
    // is not a whole number, or lies outside 0..60000, ends the program, and an option left out
    // keeps the field's current value.
    for (const auto& [option, field] :
        {std::pair<const QCommandLineOption*, int*> {&delayMs, &simulator.Faults().DelayMs},
            std::pair<const QCommandLineOption*, int*> {&splitMs, &simulator.Faults().SplitDelayMs}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        const int ms = parser.value(*option).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000)
            return Fail(QStringLiteral("--%1 takes milliseconds from 0 to 60000").arg(option->names().constFirst()));
        *field = ms;
    }

    // Ends the event loop cleanly on Ctrl+C or a termination request, so that the link and
    // the firmware image are dealt with on the way out.
    CallOnTerminationSignals(&app, [] { QCoreApplication::quit(); });
    // --listen replaces the pseudo-terminal, so --pty or --link beside it is an error, raised
    // before any port is opened. Without --listen the pseudo-terminal is opened with the --link
    // path. That path is empty when --link is absent, which asks for no symbolic link.
    if (parser.isSet(listen)) {
        if (parser.isSet(pty) || parser.isSet(link))
            return Fail(QStringLiteral("--listen serves no pseudo-terminal: leave out --pty and --link"));
        if (!simulator.Listen(parser.value(listen), error))
            return Fail(error);
    } else if (!simulator.OpenPty(parser.value(link), error)) {
        return Fail(error);
    }

    {
        // The served name alone goes to standard output as its first line, and endl flushes it at
        // once, so a caller reading that line gets it while the program keeps serving. The
        // human-readable notice goes to standard error.
        QTextStream out(stdout);
        out << simulator.ServedName() << Qt::endl;
    }
    QTextStream(stderr) << "linkora-gateway-sim: serving " << simulator.ServedName()
                        << (parser.isSet(link) ? QStringLiteral(" (link %1)").arg(parser.value(link)) : QString())
                        << " at slave address " << simulator.SlaveAddress() << "; Ctrl+C ends" << Qt::endl;

    // Runs until the termination handler registered above calls quit; its return value becomes the
    // exit status unless saving the firmware fails.
    const int code = app.exec();

    int result = code;
    // The image is saved after the event loop, so it holds whatever the master uploaded during the
    // run. A failed open or a short write sets the exit status to 1 but does not skip the summary
    // below.
    if (parser.isSet(firmwareOut)) {
        QFile file(parser.value(firmwareOut));
        const QByteArray image = simulator.Model().FirmwareImage();
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
            QTextStream(stderr) << "linkora-gateway-sim: cannot write " << file.fileName() << ": " << file.errorString()
                                << Qt::endl;
            result = 1;
        }
    }
    // The closing tally goes to standard error in every case, so standard output carries only the
    // served name.
    const TFaultCounts& f = simulator.Faults().Counts();
    QTextStream(stderr) << "linkora-gateway-sim: " << simulator.RequestsReceived() << " requests, "
                        << simulator.RepliesSent() << " replies; faults: " << f.Dropped << " dropped, " << f.BadCrc
                        << " bad CRC, " << f.Split << " split, " << f.Noise << " noise, " << f.Delayed << " delayed, "
                        << f.Echoed << " echoed, " << f.LeadingZero << " leading 0x00, " << f.WrongAddress
                        << " wrong address, " << f.WrongFunction << " wrong function, " << f.Exception
                        << " exceptions; " << simulator.Collisions() << " collisions" << Qt::endl;
    return result;
}
