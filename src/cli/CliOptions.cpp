/*
 * Parses and checks the command-line values the CLI commands share: numbers in ranges, the link
 * options, the output format, the position of the command word, and KEY=VALUE settings for the
 * gateway's ports. Every failure is thrown as TUsageError, with a message naming the bad value,
 * for the dispatcher to turn into a usage exit. Gateway settings are converted to the row numbers
 * of the settings lists and the register table, such as stop bits 1..2 into rows 0..1, so the
 * command line and the dialogs store the same values.
 */
#include "cli/CliOptions.h"

#include "gateway/GatewayMap.h"

#include <QCommandLineParser>
#include <algorithm>

QString CliProgram()
{
    return QStringLiteral("linkora-cli");
}

int ParseInt(const QString& text, int low, int high, const QString& what)
{
    bool ok = false;
    // Trimming lets " 5 " pass. toInt fails on empty text, non-digits and values beyond int, so
    // each of these ends in the one message, which quotes the text as typed.
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        throw TUsageError {
            QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'").arg(what).arg(low).arg(high).arg(text)};
    return v;
}

int ParseLine(const QString& text)
{
    return ParseInt(text, 1, 2, QStringLiteral("LINE"));
}

int ParseChannel(const QString& text)
{
    // Channels are numbered from ChannelNumberingBase, so the range covers exactly ChannelCount
    // numbers starting there.
    return ParseInt(text, ChannelNumberingBase, ChannelNumberingBase + ChannelCount - 1, QStringLiteral("CHANNEL"));
}

int BaudRateRow(int rate)
{
    // Only multiples of 100 can match, because the table holds rates in hundreds: 9600 looks up
    // code 96, while 9650 gives NoBaudIndex without any lookup.
    return rate % 100 == 0 ? BaudCodeToIndex(rate / 100) : NoBaudIndex;
}

QStringList ParityNames()
{
    QStringList names;
    // The names come from the list the dialogs fill, lower-cased, so a name's index here is the
    // parity row that is stored.
    FillParityList(names, 0);
    for (QString& n : names)
        n = n.toLower();
    return names;
}

QList<QCommandLineOption> LinkOptionList()
{
    // ValueOptionNames in the dispatcher relies on the value names given here to skip these
    // options' values before the command word.
    return {
        QCommandLineOption(QStringLiteral("port"),
            QStringLiteral("Serial port (ttyUSB0, /dev/pts/4, COM3, tcp://HOST:PORT)."), QStringLiteral("name")),
        QCommandLineOption(QStringLiteral("demo"), QStringLiteral("Use the built-in simulated gateway.")),
        QCommandLineOption(
            QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."), QStringLiteral("rate")),
        QCommandLineOption(
            QStringLiteral("parity"), QStringLiteral("none, odd or even (default none)."), QStringLiteral("parity")),
        QCommandLineOption(QStringLiteral("stopbits"), QStringLiteral("1 or 2 (default 1)."), QStringLiteral("n")),
        QCommandLineOption(QStringLiteral("address"), QStringLiteral("Gateway's slave address 1..247 (default 1)."),
            QStringLiteral("n")),
        QCommandLineOption(QStringLiteral("poll-interval"),
            QStringLiteral("Milliseconds between reads (default: the program's pace, 4800000 / baud, at least 300)."),
            QStringLiteral("ms")),
        QCommandLineOption(QStringLiteral("timeout"),
            QStringLiteral("Give up after ms without the replies needed (default: a few poll cycles)."),
            QStringLiteral("ms")),
        QCommandLineOption(QStringLiteral("retries"),
            QStringLiteral("Read again up to n times when the gateway does not answer (default 3)."),
            QStringLiteral("n")),
    };
}

TLinkOptions ParseLink(const QCommandLineParser& parser)
{
    TLinkOptions o;
    o.Demo = parser.isSet(QStringLiteral("demo"));
    o.Port = parser.value(QStringLiteral("port"));
    // Exactly one of --port and --demo must be given; both and neither are usage errors.
    if (o.Demo && !o.Port.isEmpty())
        throw TUsageError {QStringLiteral("--port and --demo exclude each other")};
    if (!o.Demo && o.Port.isEmpty())
        throw TUsageError {QStringLiteral("no port given: use --port NAME or --demo")};
    if (parser.isSet(QStringLiteral("baud"))) {
        // The range 1..1000000 only rejects junk; the real check is whether the rate is in
        // BaudCodes, and the message then lists every allowed rate.
        const int rate = ParseInt(parser.value(QStringLiteral("baud")), 1, 1000000, QStringLiteral("--baud"));
        if (BaudRateRow(rate) == NoBaudIndex) {
            QStringList rates;
            for (uint16_t code : BaudCodes)
                rates << QString::number(code * 100);
            throw TUsageError {QStringLiteral("--baud must be one of %1").arg(rates.join(QStringLiteral(", ")))};
        }
        o.BaudRate = rate;
    }
    if (parser.isSet(QStringLiteral("parity"))) {
        const int row = static_cast<int>(ParityNames().indexOf(parser.value(QStringLiteral("parity")).toLower()));
        if (row < 0)
            throw TUsageError {QStringLiteral("--parity must be none, odd or even")};
        o.Parity = static_cast<uint8_t>(row);
    }
    if (parser.isSet(QStringLiteral("stopbits")))
        o.StopBits = static_cast<uint8_t>(
            ParseInt(parser.value(QStringLiteral("stopbits")), 1, 2, QStringLiteral("--stopbits")) - 1);
    if (parser.isSet(QStringLiteral("address")))
        o.Address = static_cast<uint8_t>(
            ParseInt(parser.value(QStringLiteral("address")), 1, 247, QStringLiteral("--address")));
    if (parser.isSet(QStringLiteral("poll-interval"))) {
        o.PollIntervalMs
            = ParseInt(parser.value(QStringLiteral("poll-interval")), 10, 60000, QStringLiteral("--poll-interval"));
        // A read must be answered before the next one goes out: request and reply of a
        // block at 10 bits per byte, and a margin for the gateway and the drivers.
        const int exchangeMs = (8 + 205) * 10 * 1000 / o.BaudRate + 10;
        if (o.PollIntervalMs < exchangeMs)
            throw TUsageError {
                QStringLiteral("--poll-interval must be at least %1 ms at %2 Bd, the time a block's read "
                               "takes on the wire")
                    .arg(exchangeMs)
                    .arg(o.BaudRate)};
    }
    if (parser.isSet(QStringLiteral("retries")))
        o.Retries = ParseInt(parser.value(QStringLiteral("retries")), 0, 100, QStringLiteral("--retries"));
    if (parser.isSet(QStringLiteral("timeout")))
        o.TimeoutMs = ParseInt(parser.value(QStringLiteral("timeout")), 1, 3600000, QStringLiteral("--timeout"));
    return o;
}

TFormat ParseFormat(const QCommandLineParser& parser, bool csvAllowed)
{
    if (!parser.isSet(QStringLiteral("format")))
        return TFormat::Table;
    const QString f = parser.value(QStringLiteral("format")).toLower();
    if (f == QLatin1String("table"))
        return TFormat::Table;
    if (f == QLatin1String("json"))
        return TFormat::Json;
    if (f == QLatin1String("csv") && csvAllowed)
        return TFormat::Csv;
    throw TUsageError {csvAllowed ? QStringLiteral("--format must be table, csv or json")
                                  : QStringLiteral("--format must be table or json")};
}

int CommandPosition(const QStringList& arguments, const QStringList& valueOptions)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The first argument that does not start with '-' is the command word. In ["--port",
        // "ttyUSB0", "channels"], --port takes a value, so ttyUSB0 is skipped and 2 is returned.
        if (!a.startsWith(QLatin1Char('-')))
            return i;
        // Both --name and -name strip to name. A "--port=ttyUSB0" form carries its own value, so
        // nothing after it is skipped.
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        if (!name.contains(QLatin1Char('=')) && valueOptions.contains(name))
            ++i;
    }
    return -1;
}

namespace {

int SettingIndex(TPortSetting setting)
{
    // Linear search of the register table; -1 when the setting has no entry.
    for (size_t i = 0; i < PortSettingRegs.size(); ++i)
        if (PortSettingRegs[i].Setting == setting)
            return static_cast<int>(i);
    return -1;
}

// The list row a typed value stands for, as the settings dialog's lists hold them.
int SettingRow(TPortSetting setting, const QString& value, const QString& key)
{
    const QString v = value.trimmed().toLower();
    switch (setting) {
    case TPortSetting::Address:
        // Address 1..247 becomes row 0..246.
        return ParseInt(v, 1, 247, key) - 1;
    case TPortSetting::BaudRate: {
        bool ok = false;
        const int rate = v.toInt(&ok);
        // The same lookup as for --baud: 9600 gives the row of code 96, and non-numbers or
        // unlisted rates are rejected.
        const int row = ok ? BaudRateRow(rate) : NoBaudIndex;
        if (row == NoBaudIndex)
            throw TUsageError {QStringLiteral("%1 must be one of the gateway's baud rates, not '%2'").arg(key, value)};
        return row;
    }
    case TPortSetting::Parity: {
        const int row = static_cast<int>(ParityNames().indexOf(v));
        if (row < 0)
            throw TUsageError {QStringLiteral("%1 must be none, odd or even").arg(key)};
        return row;
    }
    case TPortSetting::StopBits:
        return ParseInt(v, 1, 2, key) - 1;
    case TPortSetting::Delay:
        // The delay is stored as typed, 0..DelayMaximum, with no offset.
        return ParseInt(v, 0, DelayMaximum, key);
    }
    return 0;
}

} // namespace

TSettingsChange ParseSettingAssignments(const QStringList& assignments)
{
    TSettingsChange change;
    for (const QString& a : assignments) {
        // Without '=', eq is -1, so left and mid both give the whole text, but the check below
        // throws before either is used.
        const int eq = static_cast<int>(a.indexOf(QLatin1Char('=')));
        const QString key = a.left(eq).trimmed().toLower();
        const QString value = a.mid(eq + 1);
        if (eq < 0)
            throw TUsageError {QStringLiteral("'%1' is not KEY=VALUE").arg(a)};
        // power applies to the whole device, not to a port, and takes rows 0..PowerLineRows - 1.
        if (key == QLatin1String("power")) {
            change.Power = {true, ParseInt(value, 0, PowerLineRows - 1, key)};
            continue;
        }
        const QStringList parts = key.split(QLatin1Char('.'));
        // com0 and rs485 both name port 0, and com1 and rs232 port 1; "com0.baud" gives port 0 and
        // the name "baud". A key with no dot or with more than one gives -1.
        const int port = parts.size() == 2 && (parts[0] == QLatin1String("com0") || parts[0] == QLatin1String("rs485"))
            ? 0
            : parts.size() == 2 && (parts[0] == QLatin1String("com1") || parts[0] == QLatin1String("rs232")) ? 1
                                                                                                             : -1;
        // The part after the dot must match an entry of SettingNames; the search also fails when
        // the key does not have two parts.
        const auto named = std::find_if(SettingNames.begin(), SettingNames.end(),
            [&](const TSettingName& s) { return parts.size() == 2 && parts[1] == QLatin1String(s.Name); });
        if (port < 0 || named == SettingNames.end())
            throw TUsageError {QStringLiteral("unknown setting '%1': use com0.* or com1.* with address, baud, parity, "
                                              "stopbits, delay, or power")
                                   .arg(key)};
        // Each assignment marks its slot as given together with its row. A later assignment of the
        // same key overwrites an earlier one, so "com0.baud=9600 com0.baud=19200" keeps 19200.
        change.Ports[static_cast<size_t>(port)][static_cast<size_t>(SettingIndex(named->Setting))]
            = {true, SettingRow(named->Setting, value, key)};
    }
    return change;
}
