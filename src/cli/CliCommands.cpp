#include "CliCommands.h"

#include "AfComPort.h"
#include "BackupFile.h"
#include "BlockDispatch.h"
#include "BuildLogLine.h"
#include "CSVFileRecorder.h"
#include "DeviceSearch.h"
#include "Dialogs.h"
#include "FirmwareImage.h"
#include "GatewaySession.h"
#include "ImportView.h"
#include "LineRows.h"
#include "PortSettings.h"
#include "ProgrammerLink.h"
#include "RomCheck.h"
#include "RomEntry.h"
#include "SensorDecode.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

namespace {

const QString Program = QStringLiteral("linkora-cli");

// A failure the user caused on the command line, told with exit code 2.
struct TUsageError
{
    QString Text;
};

// What the program shows in message boxes goes to the terminal here; questions are
// answered by --yes, and the one file a command works on stands in for the file dialog.
class TCliDialogs : public IDialogService
{
public:
    // The service in use before is put back afterwards: a program or test that runs a
    // command in-process keeps its own.
    TCliDialogs()
        : FPrevious(&Dialogs())
    {
        SetDialogs(this);
    }
    ~TCliDialogs() override { SetDialogs(FPrevious); }

    void Information(const QString& text) override { Notes << text; }
    bool WarningYesNo(const QString& text) override { return Answer(text); }
    bool ConfirmOkCancel(const QString& text) override { return Answer(text); }
    void Error(const QString& text) override { Errors << text; }
    void Warning(const QString& text) override { Errors << text; }
    bool ConfirmYesNo(const QString& text) override { return Answer(text); }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return FileName; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return FileName; }

    bool AssumeYes = false;
    QString FileName;
    QStringList Notes;
    QStringList Errors;
    QStringList Unanswered; // questions refused because --yes was not given

private:
    IDialogService* FPrevious;
    bool Answer(const QString& text)
    {
        if (!AssumeYes)
            Unanswered << text;
        return AssumeYes;
    }
};

enum class TFormat { Table, Csv, Json };

struct TCommandEntry
{
    QString Name;
    QString Synopsis; // positional part of the usage line
    QString Description;
    QList<QCommandLineOption> Options;
    bool NeedsLink = true;
};

QString OneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

int ParseInt(const QString& text, int low, int high, const QString& what)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        throw TUsageError {
            QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'").arg(what).arg(low).arg(high).arg(text)};
    return v;
}

class TCli
{
public:
    TCli(QIODevice& out, QIODevice& err, bool terminal)
        : Out(&out)
        , Err(&err)
        , Terminal(terminal)
    {
    }

    int Run(const QStringList& arguments);

private:
    // --- command line ---
    std::vector<TCommandEntry> Commands() const;
    QList<QCommandLineOption> LinkOptions() const;
    QString Usage() const;
    QString CommandHelp(const TCommandEntry& entry) const;
    TLinkOptions ParseLink(const QCommandLineParser& parser) const;
    TFormat ParseFormat(const QCommandLineParser& parser, bool csvAllowed) const;
    static int ParseLine(const QString& text);
    static int ParseChannel(const QString& text);

    // --- commands ---
    int Ports(const QCommandLineParser& parser);
    int Info(const QCommandLineParser& parser);
    int Channels(const QCommandLineParser& parser);
    int Search(const QCommandLineParser& parser, const QStringList& args);
    int Assign(const QCommandLineParser& parser, const QStringList& args);
    int Delete(const QCommandLineParser& parser, const QStringList& args);
    int SetRom(const QCommandLineParser& parser, const QStringList& args);
    int Log(const QCommandLineParser& parser, const QStringList& args);
    int Firmware(const QCommandLineParser& parser, const QStringList& args);
    int Backup(const QCommandLineParser& parser, const QStringList& args);
    int Restore(const QCommandLineParser& parser, const QStringList& args);
    int Settings(const QCommandLineParser& parser, const QStringList& args);
    int PrintSettings();
    bool Confirm(const QCommandLineParser& parser, const QString& question);

    // --- helpers ---
    bool Connect(const QCommandLineParser& parser);
    int Fail(const QString& message);
    bool CheckCommandStatus(int lineIndex, uint16_t word, QString& error);
    void Progress(int done, int total, const QString& label);
    void EndProgress();
    void PrintTable(const QStringList& header, const std::vector<QStringList>& rows);
    void PrintJson(const QJsonValue& value);

    QTextStream Out;
    QTextStream Err;
    bool Terminal;
    bool ProgressShown = false;
    TCliDialogs FDialogs;
    TGatewaySession FSession;
    TFormat FFormat = TFormat::Table;
};

std::vector<TCommandEntry> TCli::Commands() const
{
    const QCommandLineOption format(QStringLiteral("format"),
        QStringLiteral("Output as table (the default), csv or json."), QStringLiteral("format"));
    const QCommandLineOption formatNoCsv(
        QStringLiteral("format"), QStringLiteral("Output as table (the default) or json."), QStringLiteral("format"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Answer the program's questions with yes."));
    return {
        {QStringLiteral("ports"), QString(),
            QStringLiteral("Lists the serial ports, as the communication panel's list does."), {formatNoCsv}, false},
        {QStringLiteral("info"), QString(),
            QStringLiteral("Firmware and hardware version, both ports' settings, power control and line states."),
            {formatNoCsv}},
        {QStringLiteral("channels"), QString(),
            QStringLiteral("The 40 channels as the channel boxes show them: number, ROM code, family, values, error."),
            {format}},
        {QStringLiteral("search"), QStringLiteral("LINE"),
            QStringLiteral("Runs a search on line 1 or 2 and prints the found devices with their indices."),
            {formatNoCsv,
                QCommandLineOption(
                    QStringLiteral("all"), QStringLiteral("Find all connected devices (0x07FF, the default).")),
                QCommandLineOption(QStringLiteral("new"), QStringLiteral("Find all newly connected devices (0x06FF).")),
                QCommandLineOption(
                    QStringLiteral("one"), QStringLiteral("Find the one new device connected to the line (0x05FF)."))}},
        {QStringLiteral("assign"), QStringLiteral("LINE INDEX CHANNEL"),
            QStringLiteral(
                "Saves found device INDEX of the line's last search into CHANNEL (0..19 on line 1, 20..39 on line 2)."),
            {formatNoCsv}},
        {QStringLiteral("delete"), QStringLiteral("CHANNEL"), QStringLiteral("Frees CHANNEL (0..39)."), {formatNoCsv}},
        {QStringLiteral("set-rom"), QStringLiteral("CHANNEL ROMCODE"),
            QStringLiteral("Writes a ROM code (16 hexadecimal digits, dashes allowed) into CHANNEL (0..39)."),
            {formatNoCsv,
                QCommandLineOption(QStringLiteral("force"), QStringLiteral("Write a code whose check sum fails."))}},
        {QStringLiteral("backup"), QStringLiteral("FILE"),
            QStringLiteral("Saves the 40 channels into FILE, the program's configuration backup file."), {}},
        {QStringLiteral("restore"), QStringLiteral("FILE"),
            QStringLiteral("Writes the channels of the backup FILE into the gateway and reads them back to check."),
            {yes}},
        {QStringLiteral("settings"), QStringLiteral("get|set [KEY=VALUE...]"),
            QStringLiteral("Shows or changes the gateway's port settings and power control. Keys: com0.* (RS485) and "
                           "com1.* (RS232) with address, baud, parity, stopbits, delay; power (0..5)."),
            {formatNoCsv}},
        {QStringLiteral("log"), QStringLiteral("FILE"),
            QStringLiteral("Records the channels' temperatures to FILE in the recorder's CSV format."),
            {QCommandLineOption(
                 QStringLiteral("period"), QStringLiteral("Seconds between samples (required)."), QStringLiteral("s")),
                QCommandLineOption(QStringLiteral("count"),
                    QStringLiteral("Stop after n samples (default: run until interrupted)."), QStringLiteral("n"))}},
        {QStringLiteral("firmware"), QStringLiteral("FILE"),
            QStringLiteral("Uploads the firmware image FILE into the gateway."), {formatNoCsv, yes}},
    };
}

QList<QCommandLineOption> TCli::LinkOptions() const
{
    return {
        QCommandLineOption(
            QStringLiteral("port"), QStringLiteral("Serial port (ttyUSB0, /dev/pts/4, COM3)."), QStringLiteral("name")),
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
    };
}

QString TCli::Usage() const
{
    QString text = QStringLiteral("Usage: %1 COMMAND [arguments] [--port NAME | --demo] [options]\n\n"
                                  "The LINKORA gateway from scripts: the program's work without its windows.\n\n"
                                  "Commands:\n")
                       .arg(Program);
    for (const TCommandEntry& c : Commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c.Name, c.Synopsis, c.Description);
    text += QStringLiteral("\nExit codes: 0 done, 1 gateway or link failure, 2 usage error.\n"
                           "'%1 COMMAND --help' tells the command's options.\n")
                .arg(Program);
    return text;
}

QString TCli::CommandHelp(const TCommandEntry& entry) const
{
    QString text = QStringLiteral("Usage: %1 %2 %3 [options]\n\n%4\n\nOptions:\n")
                       .arg(Program, entry.Name, entry.Synopsis, entry.Description);
    QList<QCommandLineOption> options = entry.Options;
    if (entry.NeedsLink)
        options += LinkOptions();
    for (const QCommandLineOption& o : options) {
        QString name = QStringLiteral("--") + o.names().constFirst();
        if (!o.valueName().isEmpty())
            name += QStringLiteral(" ") + o.valueName().toUpper();
        text += QStringLiteral("  %1 %2\n").arg(name, -18).arg(o.description());
    }
    text += QStringLiteral("  %1 %2\n").arg(QStringLiteral("--help"), -18).arg(QStringLiteral("Shows this text."));
    return text;
}

int TCli::ParseLine(const QString& text)
{
    return ParseInt(text, 1, 2, QStringLiteral("LINE"));
}

int TCli::ParseChannel(const QString& text)
{
    return ParseInt(text, ChannelNumberingBase, ChannelNumberingBase + ChannelCount - 1, QStringLiteral("CHANNEL"));
}

TLinkOptions TCli::ParseLink(const QCommandLineParser& parser) const
{
    TLinkOptions o;
    o.Demo = parser.isSet(QStringLiteral("demo"));
    o.Port = parser.value(QStringLiteral("port"));
    if (o.Demo && !o.Port.isEmpty())
        throw TUsageError {QStringLiteral("--port and --demo exclude each other")};
    if (!o.Demo && o.Port.isEmpty())
        throw TUsageError {QStringLiteral("no port given: use --port NAME or --demo")};
    if (parser.isSet(QStringLiteral("baud"))) {
        const int rate = ParseInt(parser.value(QStringLiteral("baud")), 1, 1000000, QStringLiteral("--baud"));
        if (rate % 100 != 0 || BaudCodeToIndex(rate / 100) == NoBaudIndex) {
            QStringList rates;
            for (uint16_t code : BaudCodes)
                rates << QString::number(code * 100);
            throw TUsageError {QStringLiteral("--baud must be one of %1").arg(rates.join(QStringLiteral(", ")))};
        }
        o.BaudRate = rate;
    }
    if (parser.isSet(QStringLiteral("parity"))) {
        const QString p = parser.value(QStringLiteral("parity")).toLower();
        const QStringList names {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
        if (!names.contains(p))
            throw TUsageError {QStringLiteral("--parity must be none, odd or even")};
        o.Parity = static_cast<uint8_t>(names.indexOf(p));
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
    if (parser.isSet(QStringLiteral("timeout")))
        o.TimeoutMs = ParseInt(parser.value(QStringLiteral("timeout")), 1, 3600000, QStringLiteral("--timeout"));
    return o;
}

TFormat TCli::ParseFormat(const QCommandLineParser& parser, bool csvAllowed) const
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

int TCli::Run(const QStringList& arguments)
{
    // Which word is the command: the first one that is neither an option nor an option's value.
    QStringList valueOptions;
    for (const TCommandEntry& c : Commands())
        for (const QCommandLineOption& o : c.Options)
            if (!o.valueName().isEmpty())
                valueOptions << o.names();
    for (const QCommandLineOption& o : LinkOptions())
        if (!o.valueName().isEmpty())
            valueOptions << o.names();
    int commandAt = -1;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QLatin1Char('-'))) {
            const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            if (!name.contains(QLatin1Char('=')) && valueOptions.contains(name))
                ++i;
            continue;
        }
        commandAt = i;
        break;
    }
    if (commandAt < 0) {
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            Out << Usage();
            return CliOk;
        }
        Err << Program << ": no command given\n" << Usage();
        return CliUsage;
    }
    const QString name = arguments[commandAt];
    const std::vector<TCommandEntry> commands = Commands();
    const auto entry
        = std::find_if(commands.begin(), commands.end(), [&](const TCommandEntry& c) { return c.Name == name; });
    if (entry == commands.end()) {
        Err << Program << ": unknown command '" << name << "'\n" << Usage();
        return CliUsage;
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QList<QCommandLineOption> options = entry->Options;
    if (entry->NeedsLink)
        options += LinkOptions();
    options << QCommandLineOption({QStringLiteral("help"), QStringLiteral("h")}, QStringLiteral("Shows the help."));
    parser.addOptions(options);
    QStringList args = arguments;
    args.removeAt(commandAt);
    args.prepend(Program);
    if (!parser.parse(args)) {
        Err << Program << " " << name << ": " << parser.errorText() << "\n"
            << "Try '" << Program << " " << name << " --help'.\n";
        return CliUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Out << CommandHelp(*entry);
        return CliOk;
    }
    const QStringList positional = parser.positionalArguments();
    try {
        const int wanted
            = entry->Synopsis.isEmpty() ? 0 : static_cast<int>(entry->Synopsis.split(QLatin1Char(' ')).size());
        if (positional.size() != wanted && name != QLatin1String("search") && name != QLatin1String("settings"))
            throw TUsageError {QStringLiteral("expects %1")
                                   .arg(entry->Synopsis.isEmpty() ? QStringLiteral("no arguments") : entry->Synopsis)};
        if (name == QLatin1String("ports"))
            return Ports(parser);
        if (name == QLatin1String("info"))
            return Info(parser);
        if (name == QLatin1String("channels"))
            return Channels(parser);
        if (name == QLatin1String("search"))
            return Search(parser, positional);
        if (name == QLatin1String("assign"))
            return Assign(parser, positional);
        if (name == QLatin1String("delete"))
            return Delete(parser, positional);
        if (name == QLatin1String("set-rom"))
            return SetRom(parser, positional);
        if (name == QLatin1String("log"))
            return Log(parser, positional);
        if (name == QLatin1String("firmware"))
            return Firmware(parser, positional);
        if (name == QLatin1String("backup"))
            return Backup(parser, positional);
        if (name == QLatin1String("restore"))
            return Restore(parser, positional);
        if (name == QLatin1String("settings"))
            return Settings(parser, positional);
    } catch (const TUsageError& e) {
        EndProgress();
        Err << Program << " " << name << ": " << e.Text << "\n"
            << "Try '" << Program << " " << name << " --help'.\n";
        return CliUsage;
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    return CliUsage;
}

int TCli::Fail(const QString& message)
{
    EndProgress();
    Err << Program << ": " << OneLine(message) << "\n";
    Err.flush();
    return CliFailure;
}

bool TCli::Connect(const QCommandLineParser& parser)
{
    const TLinkOptions options = ParseLink(parser);
    QString error;
    if (!FSession.Connect(options, error)) {
        Fail(error);
        return false;
    }
    return true;
}

void TCli::Progress(int done, int total, const QString& label)
{
    if (!Terminal || total <= 0)
        return;
    constexpr int Width = 30;
    const int filled = static_cast<int>(static_cast<qint64>(done) * Width / total);
    Out << "\r[" << QString(filled, QLatin1Char('#')) << QString(Width - filled, QLatin1Char('.')) << "] "
        << QStringLiteral("%1%").arg(static_cast<int>(static_cast<qint64>(done) * 100 / total), 3) << " " << label
        << "\x1b[K";
    Out.flush();
    ProgressShown = true;
}

void TCli::EndProgress()
{
    if (ProgressShown) {
        Out << "\n";
        Out.flush();
        ProgressShown = false;
    }
}

void TCli::PrintTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    std::vector<int> widths(header.size(), 0);
    auto measure = [&](const QStringList& row) {
        for (int i = 0; i < row.size() && i < header.size(); ++i)
            widths[i] = std::max(widths[i], static_cast<int>(row[i].size()));
    };
    measure(header);
    for (const QStringList& r : rows)
        measure(r);
    auto print = [&](const QStringList& row) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        Out << line.trimmed() << "\n";
    };
    print(header);
    for (const QStringList& r : rows)
        print(r);
}

void TCli::PrintJson(const QJsonValue& value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    Out << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

// --- ports ---

int TCli::Ports(const QCommandLineParser& parser)
{
    FFormat = ParseFormat(parser, false);
    const QStringList ports = TAfComPort::AvailablePorts();
    if (FFormat == TFormat::Json) {
        PrintJson(QJsonArray::fromStringList(ports));
        return CliOk;
    }
    for (const QString& p : ports)
        Out << p << "\n";
    return CliOk;
}

// --- info ---

QString BaudText(uint16_t code)
{
    const int position = BaudCodeToIndex(code);
    if (position == NoBaudIndex)
        return QStringLiteral("code %1").arg(code);
    QStringList list;
    FillBaudRateList(list, 0);
    return position < list.size() ? list[position] : QStringLiteral("code %1").arg(code);
}

QString ParityName(uint16_t value)
{
    QStringList list;
    FillParityList(list, 0);
    return value < list.size() ? list[value] : QStringLiteral("value %1").arg(value);
}

QString StopBitsName(uint16_t value)
{
    // The registers hold the list position plus one.
    QStringList list;
    FillStopBitsList(list, 0);
    return value >= 1 && value <= list.size() ? list[value - 1] : QStringLiteral("value %1").arg(value);
}

int LineState(const std::vector<TChannelRecord>& records, int lineNumber)
{
    uint8_t codes[ChannelsPerLine] = {};
    for (int i = 0; i < ChannelsPerLine; ++i) {
        const size_t at = static_cast<size_t>((lineNumber - 1) * ChannelsPerLine + i);
        codes[i] = at < records.size() ? records[at].ErrorCode : 0;
    }
    return LineStateOf(codes, ChannelsPerLine);
}

int TCli::Info(const QCommandLineParser& parser)
{
    FFormat = ParseFormat(parser, false);
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({1000, 0, 100, 200, 300}, error))
        return Fail(error);
    uint16_t w[100];
    const TBlockWords& b = FSession.Block(1000);
    std::copy(b.begin(), b.end(), std::begin(w));
    auto reg = [&](uint16_t address) { return w[address - 1000]; };
    const std::vector<TChannelRecord> records = FSession.ChannelRecords();
    const int line1 = LineState(records, 1);
    const int line2 = LineState(records, 2);

    struct TPortRegs
    {
        const char* Key;
        uint16_t Address, Baud, Parity, StopBits, Delay;
    };
    const TPortRegs ports[] = {
        {"rs485", Reg::Rs485Address, Reg::Rs485Baud, Reg::Rs485Parity, Reg::Rs485StopBits, Reg::Rs485Delay},
        {"rs232", Reg::Rs232Address, Reg::Rs232Baud, Reg::Rs232Parity, Reg::Rs232StopBits, Reg::Rs232Delay},
    };
    if (FFormat == TFormat::Json) {
        QJsonObject o;
        o[QStringLiteral("firmware")] = FirmwareVersionText(w);
        o[QStringLiteral("hardware")] = HardwareVersionText(w);
        for (const TPortRegs& p : ports) {
            QJsonObject port;
            port[QStringLiteral("address")] = reg(p.Address);
            port[QStringLiteral("baud")] = reg(p.Baud) * 100;
            port[QStringLiteral("parity")] = ParityName(reg(p.Parity)).toLower();
            port[QStringLiteral("stopbits")] = reg(p.StopBits);
            port[QStringLiteral("delayMs")] = reg(p.Delay);
            o[QLatin1String(p.Key)] = port;
        }
        o[QStringLiteral("power")] = reg(Reg::PowerControl);
        o[QStringLiteral("line1")] = QJsonObject {
            {QStringLiteral("state"), line1}, {QStringLiteral("text"), LineStateCaption(LineName(1), line1)}};
        o[QStringLiteral("line2")] = QJsonObject {
            {QStringLiteral("state"), line2}, {QStringLiteral("text"), LineStateCaption(LineName(2), line2)}};
        PrintJson(o);
        return CliOk;
    }
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("Firmware"), FirmwareVersionText(w)});
    rows.push_back({QStringLiteral("Hardware"), HardwareVersionText(w)});
    for (const TPortRegs& p : ports)
        rows.push_back({QString::fromLatin1(p.Key).toUpper(),
            QStringLiteral("address %1, %2, parity %3, stop bits %4, delay %5 ms")
                .arg(reg(p.Address))
                .arg(BaudText(reg(p.Baud)), ParityName(reg(p.Parity)), StopBitsName(reg(p.StopBits)))
                .arg(reg(p.Delay))});
    const QStringList powerTexts = PowerLineTexts();
    rows.push_back({QStringLiteral("Power control"),
        reg(Reg::PowerControl) < powerTexts.size() ? powerTexts[reg(Reg::PowerControl)]
                                                   : QString::number(reg(Reg::PowerControl))});
    rows.push_back({QStringLiteral("Line 1"), LineStateCaption(LineName(1), line1)});
    rows.push_back({QStringLiteral("Line 2"), LineStateCaption(LineName(2), line2)});
    for (const QStringList& r : rows)
        Out << (r[0] + QLatin1Char(':')).leftJustified(15) << r[1] << "\n";
    return CliOk;
}

// --- channels ---

struct TChannelView
{
    int Display = 0;
    int Line = 1;
    QString Rom;
    QString Family;
    std::array<QString, 5> Values;
    std::array<QString, 5> Hints;
    QString Error;
    bool Assigned = false;
};

TChannelView ViewOf(const TChannelRecord& r)
{
    TChannelView v;
    v.Display = ChannelDisplayNumber(r.Number);
    v.Line = ChannelLine(r.Number);
    v.Rom = RomCodeText(r.ROMCode);
    v.Assigned = !RomIsEmpty(r.ROMCode);
    v.Error = ErrorText(r.ErrorCode);
    if (v.Assigned) {
        const TSensorView s = DecodeSensorView(r);
        v.Family = HintTooltip(s.Family.FamilyHint);
        for (int i = 0; i < 5; ++i) {
            v.Values[i] = s.Family.ValueTexts[i];
            v.Hints[i] = HintTooltip(s.Family.ValueHints[i]);
        }
    }
    return v;
}

QJsonObject ChannelJson(const TChannelRecord& r)
{
    const TChannelView v = ViewOf(r);
    QJsonObject o;
    o[QStringLiteral("channel")] = v.Display;
    o[QStringLiteral("line")] = v.Line;
    o[QStringLiteral("rom")] = v.Rom;
    o[QStringLiteral("assigned")] = v.Assigned;
    o[QStringLiteral("family")] = v.Assigned ? QJsonValue(RomFamily(r.ROMCode)) : QJsonValue();
    o[QStringLiteral("familyName")] = v.Family;
    QJsonArray values;
    for (int i = 0; i < 5; ++i)
        values.append(QJsonObject {{QStringLiteral("raw"), r.Values[i]}, {QStringLiteral("text"), v.Values[i]},
            {QStringLiteral("hint"), v.Hints[i]}});
    o[QStringLiteral("values")] = values;
    o[QStringLiteral("error")] = r.ErrorCode;
    o[QStringLiteral("errorText")] = v.Error;
    return o;
}

int TCli::Channels(const QCommandLineParser& parser)
{
    FFormat = ParseFormat(parser, true);
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({0, 100, 200, 300}, error))
        return Fail(error);
    const std::vector<TChannelRecord> records = FSession.ChannelRecords();
    if (FFormat == TFormat::Json) {
        QJsonArray a;
        for (const TChannelRecord& r : records)
            a.append(ChannelJson(r));
        PrintJson(a);
        return CliOk;
    }
    const QStringList header {QStringLiteral("CH"), QStringLiteral("ROM code"), QStringLiteral("Family"),
        QStringLiteral("Value1"), QStringLiteral("Value2"), QStringLiteral("Value3"), QStringLiteral("Value4"),
        QStringLiteral("Value5"), QStringLiteral("Error")};
    std::vector<QStringList> rows;
    for (const TChannelRecord& r : records) {
        const TChannelView v = ViewOf(r);
        QStringList row {QString::number(v.Display), v.Rom, v.Family};
        for (const QString& t : v.Values)
            row << t;
        row << v.Error;
        rows.push_back(row);
    }
    if (FFormat == TFormat::Csv) {
        const QChar separator = QLatin1Char(',');
        Out << CSVLine(header, separator) << "\n";
        for (const QStringList& r : rows)
            Out << CSVLine(r, separator) << "\n";
        return CliOk;
    }
    for (QStringList& r : rows)
        for (QString& cell : r)
            if (cell.isEmpty())
                cell = QStringLiteral("-");
    PrintTable(header, rows);
    return CliOk;
}

// --- device management ---

uint16_t FoundBlockOf(int lineNumber)
{
    return lineNumber == 1 ? Reg::Line1Found : Reg::Line2Found;
}

struct TFoundDevice
{
    int Index = 0;
    TRomWords Rom {};
};

std::vector<TFoundDevice> FoundDevices(const TGatewaySession& session, int lineNumber)
{
    uint16_t w[100];
    const uint16_t start = FoundBlockOf(lineNumber);
    const TBlockWords& b = session.Block(start);
    std::copy(b.begin(), b.end(), std::begin(w));
    std::vector<TFoundDevice> found;
    const std::vector<TChannelRecord> records = FoundRecordsFromBlock(start, w);
    for (size_t i = 0; i < records.size(); ++i)
        if (FoundRowShows(records[i], records[i].Number))
            found.push_back({records[i].Values[0], records[i].ROMCode});
    return found;
}

bool TCli::CheckCommandStatus(int lineIndex, uint16_t word, QString& error)
{
    uint16_t w[100];
    const TBlockWords& b = FSession.Block(1000);
    std::copy(b.begin(), b.end(), std::begin(w));
    const TLineService s = LineServiceFromBlock(w, lineIndex);
    if (s.Command != word) {
        error = QStringLiteral("the gateway did not take command 0x%1 (its command register reads 0x%2)")
                    .arg(word, 4, 16, QLatin1Char('0'))
                    .arg(s.Command, 4, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QStringLiteral("0X"), QStringLiteral("0x"));
        return false;
    }
    if (s.Status != Status::Ok) {
        error = QStringLiteral("the gateway refused the command: %1 (0x%2)")
                    .arg(StatusText(s.Status))
                    .arg(s.Status, 4, 16, QLatin1Char('0'));
        return false;
    }
    return true;
}

// Runs a queued command of the program's and reads the blocks that show its result.
int RefusalExit(TWriteRefusal refusal, TCliDialogs& dialogs, QString& error)
{
    if (refusal == TWriteRefusal::None)
        return CliOk;
    error = WriteRefusalText(refusal);
    if (error.isEmpty())
        error = dialogs.Errors.isEmpty() ? QStringLiteral("the command was refused") : dialogs.Errors.constLast();
    return CliFailure;
}

int TCli::Search(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    if (args.size() != 1)
        throw TUsageError {QStringLiteral("expects LINE (1 or 2)")};
    const int line = ParseLine(args[0]);
    const int modes = (parser.isSet(QStringLiteral("all")) ? 1 : 0) + (parser.isSet(QStringLiteral("new")) ? 1 : 0)
        + (parser.isSet(QStringLiteral("one")) ? 1 : 0);
    if (modes > 1)
        throw TUsageError {QStringLiteral("--all, --new and --one exclude each other")};
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({1000}, error))
        return Fail(error);
    TGWYKomunikator& k = FSession.Komunikator();
    const int L = line - 1;
    const bool one = parser.isSet(QStringLiteral("one"));
    const bool fresh = parser.isSet(QStringLiteral("new"));
    const uint16_t word = one ? Cmd::FindNew : fresh ? Cmd::FindNewAll : Cmd::FindAll;
    const TWriteRefusal refusal = one ? k.FindNew(L) : fresh ? k.FindNewAll(L) : k.FindAll(L);
    if (RefusalExit(refusal, FDialogs, error) != CliOk)
        return Fail(error);
    if (!FSession.FinishWrites({1000, FoundBlockOf(line)}, error))
        return Fail(error);
    if (!CheckCommandStatus(L, word, error))
        return Fail(error);

    uint16_t w[100];
    const TBlockWords& b = FSession.Block(1000);
    std::copy(b.begin(), b.end(), std::begin(w));
    const TLineService service = LineServiceFromBlock(w, L);
    const std::vector<TFoundDevice> found = one ? std::vector<TFoundDevice> {} : FoundDevices(FSession, line);
    if (FFormat == TFormat::Json) {
        QJsonObject o;
        o[QStringLiteral("line")] = line;
        o[QStringLiteral("command")] = QStringLiteral("0x%1")
                                           .arg(word, 4, 16, QLatin1Char('0'))
                                           .toUpper()
                                           .replace(QStringLiteral("0X"), QStringLiteral("0x"));
        o[QStringLiteral("status")] = StatusText(service.Status);
        if (one) {
            o[QStringLiteral("newRom")] = RomCodeText(service.NewRom);
        } else {
            QJsonArray a;
            for (const TFoundDevice& d : found)
                a.append(QJsonObject {{QStringLiteral("index"), d.Index}, {QStringLiteral("rom"), RomCodeText(d.Rom)},
                    {QStringLiteral("family"), RomFamily(d.Rom)}});
            o[QStringLiteral("found")] = a;
        }
        PrintJson(o);
        return CliOk;
    }
    Out << FindNewTabCaption(line) << "\n" << StatusLabelText(service.Status) << "\n";
    if (one) {
        Out << NewRomCodeLabelText(service.NewRom) << "\n";
        return CliOk;
    }
    std::vector<QStringList> rows;
    for (const TFoundDevice& d : found)
        rows.push_back({QString::number(d.Index), RomCodeText(d.Rom), HintTooltip(FamilyKinds(RomFamily(d.Rom)).Hint)});
    if (rows.empty()) {
        Out << "No devices found.\n";
        return CliOk;
    }
    PrintTable({QStringLiteral("Index"), QStringLiteral("ROM code"), QStringLiteral("Family")}, rows);
    return CliOk;
}

int TCli::Assign(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    const int line = ParseLine(args[0]);
    const int index = ParseInt(args[1], 0, 0x7F, QStringLiteral("INDEX"));
    const int channel = TargetChannel(args[2], line);
    if (channel < 0)
        throw TUsageError {OneLine(TargetChannelErrorText(line))};
    if (!Connect(parser))
        return CliFailure;
    QString error;
    const uint16_t foundStart = FoundBlockOf(line);
    if (!FSession.ReadBlocks({1000, foundStart}, error))
        return Fail(error);
    std::optional<TRomWords> expected;
    for (const TFoundDevice& d : FoundDevices(FSession, line))
        if (d.Index == index)
            expected = d.Rom;
    if (!expected)
        return Fail(QStringLiteral("line %1 has no found device with index %2; run '%3 search %1' first")
                        .arg(line)
                        .arg(index)
                        .arg(Program));
    const int c = channel - ChannelNumberingBase;
    const int n = c + 1;
    const TWriteRefusal refusal = FSession.Komunikator().SaveFoundDevice(index, c);
    if (RefusalExit(refusal, FDialogs, error) != CliOk)
        return Fail(error);
    const uint16_t word = static_cast<uint16_t>(((Cmd::SaveFoundBase + index) << 8) | c);
    if (!FSession.FinishWrites({BlockStart[ChannelBlockIndex(n)], 1000}, error))
        return Fail(error);
    if (!CheckCommandStatus(line - 1, word, error))
        return Fail(error);
    const TChannelRecord record = FSession.ChannelRecords()[static_cast<size_t>(n - 1)];
    if (record.ROMCode != *expected)
        return Fail(QStringLiteral("channel %1 holds %2 instead of %3 after the command")
                        .arg(channel)
                        .arg(RomCodeText(record.ROMCode), RomCodeText(*expected)));
    if (FFormat == TFormat::Json)
        PrintJson(ChannelJson(record));
    else
        Out << QStringLiteral("Channel %1: %2").arg(channel).arg(RomCodeText(record.ROMCode)) << "\n";
    return CliOk;
}

int TCli::Delete(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    const int channel = ParseChannel(args[0]);
    if (!Connect(parser))
        return CliFailure;
    const int n = channel - ChannelNumberingBase + 1;
    QString error;
    if (!FSession.ReadBlocks({1000}, error))
        return Fail(error);
    const TWriteRefusal refusal = FSession.Komunikator().DeleteChannel(n);
    if (RefusalExit(refusal, FDialogs, error) != CliOk)
        return Fail(error);
    if (!FSession.FinishWrites({BlockStart[ChannelBlockIndex(n)], 1000}, error))
        return Fail(error);
    if (!CheckCommandStatus(ChannelLine(n) - 1, static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), error))
        return Fail(error);
    const TChannelRecord record = FSession.ChannelRecords()[static_cast<size_t>(n - 1)];
    if (!RomIsEmpty(record.ROMCode))
        return Fail(QStringLiteral("channel %1 still holds %2 after the command")
                        .arg(channel)
                        .arg(RomCodeText(record.ROMCode)));
    if (FFormat == TFormat::Json)
        PrintJson(ChannelJson(record));
    else
        Out << QStringLiteral("Channel %1: freed").arg(channel) << "\n";
    return CliOk;
}

int TCli::SetRom(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    const int channel = ParseChannel(args[0]);
    QString text = args[1];
    text.remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    TRomWords words {};
    static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    const bool hex
        = text.size() == 16 && std::all_of(text.begin(), text.end(), [](QChar ch) { return hexDigits.contains(ch); });
    if (!hex || !ParseRomCode(text, words))
        throw TUsageError {QStringLiteral("ROMCODE must be 16 hexadecimal digits, not '%1'").arg(args[1])};
    const TRomCrcCheck check = CheckRomCrc(words);
    if (check != TRomCrcCheck::Ok && !parser.isSet(QStringLiteral("force")))
        throw TUsageError {OneLine(RomCrcWarningText(words, check)) + QStringLiteral(" (--force writes it anyway)")};
    if (!Connect(parser))
        return CliFailure;
    const int n = channel - ChannelNumberingBase + 1;
    const uint16_t block = BlockStart[ChannelBlockIndex(n)];
    QString error;
    if (!FSession.ReadBlocks({block}, error))
        return Fail(error);
    const TWriteRefusal refusal = FSession.Komunikator().EnterChannelRom(words, n);
    if (RefusalExit(refusal, FDialogs, error) != CliOk)
        return Fail(error);
    // The write's answer is on its way; the read-back goes out on the next poll tick.
    if (!FSession.ReadBlocks({block}, error, false))
        return Fail(error);
    const TChannelRecord record = FSession.ChannelRecords()[static_cast<size_t>(n - 1)];
    if (record.ROMCode != words)
        return Fail(QStringLiteral("channel %1 holds %2 instead of %3 after the write")
                        .arg(channel)
                        .arg(RomCodeText(record.ROMCode), RomCodeText(words)));
    if (FFormat == TFormat::Json)
        PrintJson(ChannelJson(record));
    else
        Out << QStringLiteral("Channel %1: %2").arg(channel).arg(RomCodeText(record.ROMCode)) << "\n";
    return CliOk;
}

// --- recorder ---

int TCli::Log(const QCommandLineParser& parser, const QStringList& args)
{
    if (!parser.isSet(QStringLiteral("period")))
        throw TUsageError {QStringLiteral("--period S is required")};
    const int period = ParseInt(parser.value(QStringLiteral("period")), 1, 2147483, QStringLiteral("--period"));
    const int count = parser.isSet(QStringLiteral("count"))
        ? ParseInt(parser.value(QStringLiteral("count")), 1, INT32_MAX, QStringLiteral("--count"))
        : 0;
    const QString path = args[0];
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({0, 100, 200, 300}, error))
        return Fail(error);

    // A log the command line asks for must go where it was asked for; the program's
    // fallback beside itself would leave a cron job's output in an unexpected place.
    std::unique_ptr<TCSVFileRecorder> recorder;
    try {
        recorder = std::make_unique<TCSVFileRecorder>(path, TCSVFileRecorder::NoFallback);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    TDynamicBackupArray rows;
    for (const TChannelRecord& r : FSession.ChannelRecords())
        rows.push_back(BackupRow(ChannelDisplayNumber(r.Number), RomCodeText(r.ROMCode), QString()));
    WriteLogHeader(*recorder, rows);

    QElapsedTimer clock;
    clock.start();
    int written = 0;
    int missed = 0;
    for (int sample = 0; count == 0 || sample < count; ++sample) {
        const qint64 due = static_cast<qint64>(sample) * period * 1000;
        if (sample > 0) {
            QEventLoop wait;
            QTimer::singleShot(static_cast<int>(std::max<qint64>(0, due - clock.elapsed())), &wait, &QEventLoop::quit);
            wait.exec();
            // The link keeps polling between samples; as in the program, a sample takes the
            // channels' last records and a period in which the gateway fell silent writes no line.
            if (!FSession.Komunikator().IsActive() || FSession.Komunikator().Counters().IsTimeout()) {
                Err << Program << ": sample " << sample + 1 << " skipped: " << FSession.SilenceText() << "\n";
                Err.flush();
                ++missed;
                continue;
            }
        }
        QStringList fields;
        BuildLogLine(FSession.ChannelRecords(), fields);
        recorder->WriteLine(fields);
        ++written;
        Progress(sample + 1, count, QStringLiteral("%1 samples").arg(written));
    }
    EndProgress();
    if (missed > 0)
        return Fail(QStringLiteral("%1 of %2 samples were skipped").arg(missed).arg(written + missed));
    return CliOk;
}

// --- firmware ---

int TCli::Firmware(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    const TLinkOptions options = ParseLink(parser);
    FDialogs.AssumeYes = parser.isSet(QStringLiteral("yes"));
    FDialogs.FileName = QFileInfo(args[0]).absoluteFilePath();
    // Without a terminal nobody can be asked; say so before the port is touched.
    if (!FDialogs.AssumeYes && !Terminal)
        throw TUsageError {QStringLiteral("the upload overwrites the gateway's firmware: add --yes to go on")};
    TFirmwareImage& image = FirmwareImage();
    image.Clear();
    OpenFirmwareFile(image);
    if (image.Length() == 0)
        return Fail(FDialogs.Errors.isEmpty()
                ? FDialogs.Notes.isEmpty() ? QStringLiteral("cannot read %1").arg(args[0]) : FDialogs.Notes.constLast()
                : FDialogs.Errors.constLast());

    FSession.Prepare(options);
    TProgrammerLink link(image);
    link.Port()->SetPortName(options.Demo ? TGatewaySession::DemoPortName() : options.Port);
    link.Port()->SetParity(static_cast<TAfParity>(options.Parity));
    link.Port()->SetStopBits(options.StopBits == 1 ? TAfStopBits::Two : TAfStopBits::One);
    link.SetLinkBaudRate(options.BaudRate);
    link.SetSlaveAddress(options.Address);
    try {
        link.CheckBox1Click(true);
    } catch (const EAfComPortError& e) {
        return Fail(QStringLiteral("cannot open %1: %2").arg(link.Port()->PortName(), e.Message()));
    }
    link.Timer()->start();

    // Wait for the version poll to answer before anything is erased: a wrong port or
    // address ends here with nothing touched.
    QString error;
    {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        const int limit = options.TimeoutMs > 0 ? options.TimeoutMs : 2000 + 8 * link.TickInterval();
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!link.View().VersionText.isEmpty() || clock.elapsed() > limit)
                loop.quit();
        });
        check.start();
        loop.exec();
    }
    if (link.View().VersionText.isEmpty()) {
        link.CheckBox1Click(false);
        return Fail(QStringLiteral("no reply from the gateway on %1 at address %2")
                        .arg(link.Port()->PortName())
                        .arg(options.Address));
    }
    if (!FDialogs.AssumeYes) {
        // On a terminal the question is asked there.
        Out << "Program the device memory? [y/N] ";
        Out.flush();
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            link.CheckBox1Click(false);
            return Fail(QStringLiteral("cancelled; nothing was written"));
        }
        FDialogs.AssumeYes = true;
    }
    link.Button_DelProgMemClick();
    if (!link.RunActive())
        return Fail(
            FDialogs.Errors.isEmpty() ? QStringLiteral("the upload did not start") : FDialogs.Errors.constLast());

    bool lost = false;
    {
        QEventLoop loop;
        link.OnChanged = [&] {
            const TProgrammerView& v = link.View();
            Progress(v.GaugeProgress, v.GaugeMax, v.ProgressText);
            if (!link.RunActive())
                loop.quit();
            else if (!v.Connected) {
                lost = true;
                loop.quit();
            }
        };
        loop.exec();
        link.OnChanged = nullptr;
    }
    EndProgress();
    const TProgrammerView view = link.View();
    link.Timer()->stop();
    if (lost || !view.ProgressText.startsWith(QLatin1String("Memory programming done"))) {
        link.CheckBox1Click(false);
        return Fail(QStringLiteral("the upload stopped: %1")
                        .arg(view.StatusText.isEmpty() ? view.ProgressText : view.StatusText));
    }
    if (FFormat == TFormat::Json) {
        PrintJson(QJsonObject {{QStringLiteral("file"), image.FileName()}, {QStringLiteral("bytes"), image.Length()},
            {QStringLiteral("result"), view.ProgressText},
            {QStringLiteral("note"), OneLine(FDialogs.Notes.value(FDialogs.Notes.size() - 1))}});
    } else {
        Out << view.ProgressText << "\n";
        if (!FDialogs.Notes.isEmpty())
            Out << FDialogs.Notes.constLast() << "\n";
    }
    return CliOk;
}

// --- configuration backup ---

// The import's progress as a text bar; the link reopened as the program's "Connected" box would.
class TCliImportView : public IImportView
{
public:
    TCliImportView(std::function<void(int, int, const QString&)> progress, std::function<bool()> reconnect)
        : FProgress(std::move(progress))
        , FReconnect(std::move(reconnect))
    {
    }
    void Begin(const QString&, int maximum) override { FMaximum = maximum; }
    void Step(int position, const QString& text) override { FProgress(position, FMaximum, text); }
    bool Reconnect() override { return FReconnect(); }
    void Finish() override { }

private:
    std::function<void(int, int, const QString&)> FProgress;
    std::function<bool()> FReconnect;
    int FMaximum = 40;
};

int TCli::Backup(const QCommandLineParser& parser, const QStringList& args)
{
    const QString path = args[0];
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({0, 100, 200, 300}, error))
        return Fail(error);
    TBackupRecords records;
    const std::vector<TChannelRecord> read = FSession.ChannelRecords();
    std::copy(read.begin(), read.end(), records.begin());
    try {
        WriteBackupFile(path, records);
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
    int assigned = 0;
    for (const TChannelRecord& r : records)
        if (!RomIsEmpty(r.ROMCode))
            ++assigned;
    Out << QStringLiteral("%1: %2 channels, %3 assigned").arg(path).arg(ChannelCount).arg(assigned) << "\n";
    return CliOk;
}

bool TCli::Confirm(const QCommandLineParser& parser, const QString& question)
{
    if (parser.isSet(QStringLiteral("yes")))
        return true;
    if (!Terminal)
        throw TUsageError {QStringLiteral("%1 Add --yes to go on.").arg(OneLine(question))};
    Out << OneLine(question) << " [y/N] ";
    Out.flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

int TCli::Restore(const QCommandLineParser& parser, const QStringList& args)
{
    const QString path = args[0];
    TBackupRecords records;
    try {
        if (!BackupFromBytes(ReadWholeFile(path), records))
            return Fail(QStringLiteral("%1: %2").arg(path, QString::fromLatin1(ReadErrorText)));
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
    const TLinkOptions options = ParseLink(parser);
    const QString name = QFileInfo(path).fileName();
    if (!Confirm(parser, QStringLiteral("The gateway configuration will be overwritten by the file %1?").arg(name)))
        return Fail(QStringLiteral("cancelled; nothing was written"));
    QString error;
    if (!FSession.Connect(options, error))
        return Fail(error);
    // A silent gateway ends here, before anything is deleted.
    if (!FSession.ReadBlocks({1000}, error))
        return Fail(error);
    TGWYKomunikator& k = FSession.Komunikator();
    const QString port = k.Port()->PortName();
    TCliImportView view([this](int done, int total, const QString& text) { Progress(done, total, text); },
        [&k, port] {
            if (!k.IsActive()) {
                try {
                    k.Open(port);
                } catch (const EAfComPortError&) {
                    return false;
                }
            }
            return k.IsActive();
        });
    const TImportResult result = k.WriteChannelsFromFile(
        std::vector<TChannelRecord>(records.begin(), records.end()), ChannelCount - 1, name, view);
    EndProgress();
    if (result.Stopped || !result.Mismatched.isEmpty() || !result.Unread.isEmpty())
        return Fail(
            FDialogs.Errors.isEmpty() ? QStringLiteral("the import did not complete") : FDialogs.Errors.constLast());
    Out << (FDialogs.Notes.isEmpty() ? QStringLiteral("Channels has been overwritten.") : FDialogs.Notes.constLast())
        << "\n";
    return CliOk;
}

// --- gateway settings ---

struct TSettingName
{
    const char* Name;
    TPortSetting Setting;
};
constexpr TSettingName SettingNames[] = {
    {"address", TPortSetting::Address},
    {"baud", TPortSetting::BaudRate},
    {"parity", TPortSetting::Parity},
    {"stopbits", TPortSetting::StopBits},
    {"delay", TPortSetting::Delay},
};

int SettingIndex(TPortSetting setting)
{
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
        return ParseInt(v, 1, 247, key) - 1;
    case TPortSetting::BaudRate: {
        bool ok = false;
        const int rate = v.toInt(&ok);
        const int row = ok && rate % 100 == 0 ? BaudCodeToIndex(rate / 100) : NoBaudIndex;
        if (row == NoBaudIndex)
            throw TUsageError {QStringLiteral("%1 must be one of the gateway's baud rates, not '%2'").arg(key, value)};
        return row;
    }
    case TPortSetting::Parity: {
        const QStringList names {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
        if (!names.contains(v))
            throw TUsageError {QStringLiteral("%1 must be none, odd or even").arg(key)};
        return static_cast<int>(names.indexOf(v));
    }
    case TPortSetting::StopBits:
        return ParseInt(v, 1, 2, key) - 1;
    case TPortSetting::Delay:
        return ParseInt(v, 0, DelayMaximum, key);
    }
    return 0;
}

int TCli::Settings(const QCommandLineParser& parser, const QStringList& args)
{
    FFormat = ParseFormat(parser, false);
    if (args.isEmpty() || (args[0] != QLatin1String("get") && args[0] != QLatin1String("set")))
        throw TUsageError {QStringLiteral("expects 'get' or 'set KEY=VALUE...'")};
    const bool set = args[0] == QLatin1String("set");
    if (!set && args.size() != 1)
        throw TUsageError {QStringLiteral("'settings get' takes no further arguments")};
    if (set && args.size() < 2)
        throw TUsageError {QStringLiteral("'settings set' needs at least one KEY=VALUE, such as com0.baud=19200")};

    TPortEdits edits[2] {};
    TSettingEdit power;
    for (const QString& a : args.mid(1)) {
        const int eq = static_cast<int>(a.indexOf(QLatin1Char('=')));
        const QString key = a.left(eq).trimmed().toLower();
        const QString value = a.mid(eq + 1);
        if (eq < 0)
            throw TUsageError {QStringLiteral("'%1' is not KEY=VALUE").arg(a)};
        if (key == QLatin1String("power")) {
            power = {true, ParseInt(value, 0, PowerLineRows - 1, key)};
            continue;
        }
        const QStringList parts = key.split(QLatin1Char('.'));
        const int port = parts.size() == 2 && (parts[0] == QLatin1String("com0") || parts[0] == QLatin1String("rs485"))
            ? 0
            : parts.size() == 2 && (parts[0] == QLatin1String("com1") || parts[0] == QLatin1String("rs232")) ? 1
                                                                                                             : -1;
        const auto named = std::find_if(std::begin(SettingNames), std::end(SettingNames),
            [&](const TSettingName& s) { return parts.size() == 2 && parts[1] == QLatin1String(s.Name); });
        if (port < 0 || named == std::end(SettingNames))
            throw TUsageError {QStringLiteral("unknown setting '%1': use com0.* or com1.* with address, baud, parity, "
                                              "stopbits, delay, or power")
                                   .arg(key)};
        edits[port][static_cast<size_t>(SettingIndex(named->Setting))] = {true, SettingRow(named->Setting, value, key)};
    }

    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!FSession.ReadBlocks({1000}, error))
        return Fail(error);
    if (set) {
        const QVector<TRegWrite> writes = BuildSettingsWriteList(edits[0], edits[1], power);
        if (!OfferWrites(FSession.Komunikator(), writes))
            return Fail(FDialogs.Errors.isEmpty() ? QStringLiteral("the gateway is busy; try again")
                                                  : FDialogs.Errors.constLast());
        if (!FSession.FinishWrites({1000}, error))
            return Fail(error);
        for (const TRegWrite& w : writes) {
            const uint16_t now = FSession.Block(1000)[static_cast<size_t>(w.Address - 1000)];
            if (now != w.Value)
                return Fail(QStringLiteral("register %1 reads %2 instead of %3 after the write")
                                .arg(w.Address)
                                .arg(now)
                                .arg(w.Value));
        }
    }
    return PrintSettings();
}

int TCli::PrintSettings()
{
    const TBlockWords& b = FSession.Block(1000);
    auto reg = [&](uint16_t address) { return b[static_cast<size_t>(address - 1000)]; };
    // Values as `settings set` takes them, so that the output can be fed back.
    auto text = [&](TPortSetting setting, int port) -> QString {
        const uint16_t v = reg(PortSettingRegister(setting, port));
        switch (setting) {
        case TPortSetting::BaudRate:
            return QString::number(v * 100);
        case TPortSetting::Parity:
            return v <= 2 ? QStringList {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")}[v]
                          : QString::number(v);
        case TPortSetting::Address:
        case TPortSetting::StopBits:
        case TPortSetting::Delay:
            break;
        }
        return QString::number(v);
    };
    if (FFormat == TFormat::Json) {
        QJsonObject o;
        for (int port = 0; port < 2; ++port) {
            QJsonObject p;
            for (const TSettingName& s : SettingNames) {
                const QString t = text(s.Setting, port);
                bool numeric = false;
                const int n = t.toInt(&numeric);
                p[QLatin1String(s.Name)] = numeric ? QJsonValue(n) : QJsonValue(t);
            }
            o[port == 0 ? QStringLiteral("com0") : QStringLiteral("com1")] = p;
        }
        o[QStringLiteral("power")] = reg(PowerControlRegister);
        const QStringList powerTexts = PowerLineTexts();
        o[QStringLiteral("powerText")]
            = reg(PowerControlRegister) < powerTexts.size() ? powerTexts[reg(PowerControlRegister)] : QString();
        PrintJson(o);
        return CliOk;
    }
    for (int port = 0; port < 2; ++port)
        for (const TSettingName& s : SettingNames)
            Out << QStringLiteral("com%1.%2=%3").arg(port).arg(QLatin1String(s.Name), text(s.Setting, port)) << "\n";
    Out << "power=" << reg(PowerControlRegister) << "\n";
    return CliOk;
}

} // namespace

int RunCli(const QStringList& arguments, QIODevice& out, QIODevice& err, bool terminal)
{
    TCli cli(out, err, terminal);
    return cli.Run(arguments);
}
