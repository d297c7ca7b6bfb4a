// The device management of the line tabs: search a line, put a found device into a
// channel, free a channel, type in a ROM code. Each reads the result back and fails
// when the gateway did not take the command.

#include "cli/CommandTable.h"

#include "gateway/BlockDispatch.h"
#include "gateway/DeviceSearch.h"
#include "gateway/RomCheck.h"
#include "gateway/RomEntry.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <algorithm>
#include <optional>

namespace {

uint16_t FoundBlockOf(int lineNumber)
{
    return lineNumber == 1 ? Reg::Line1Found : Reg::Line2Found;
}

struct TFoundDevice
{
    int Index = 0;
    TRomWords Rom {};
};

// Decodes the line's found-device block and keeps the rows FoundRowShows accepts; a device's index
// is taken from Values[0].
std::vector<TFoundDevice> FoundDevices(const TGatewaySession& session, int lineNumber)
{
    const uint16_t start = FoundBlockOf(lineNumber);
    const TRegisterBlock& w = session.Block(start);
    std::vector<TFoundDevice> found;
    const std::vector<TChannelRecord> records = FoundRecordsFromBlock(start, w);
    for (size_t i = 0; i < records.size(); ++i)
        if (FoundRowShows(records[i], records[i].Number))
            found.push_back({records[i].Values[0], records[i].ROMCode});
    return found;
}

// The channel after a command, as JSON or as the one line the table format prints.
int PrintChannel(TCliContext& cli, const TChannelRecord& record, const QString& line)
{
    // JSON prints the channel's reading; the other formats print the caller's line.
    if (cli.Format == TFormat::Json)
        cli.PrintJson({{QStringLiteral("channel"), ChannelReadingJson(record)}});
    else
        cli.Output.Out << line << "\n";
    return CliOk;
}

} // namespace

int RunSearch(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    if (args.size() != 1)
        throw TUsageError {QStringLiteral("expects LINE (1 or 2)")};
    const int line = ParseLine(args[0]);
    // Counts the mode flags: more than one is a usage error, and none means FindAll.
    const int modes = (parser.isSet(QStringLiteral("all")) ? 1 : 0) + (parser.isSet(QStringLiteral("new")) ? 1 : 0)
        + (parser.isSet(QStringLiteral("one")) ? 1 : 0);
    if (modes > 1)
        throw TUsageError {QStringLiteral("--all, --new and --one exclude each other")};
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    if (!cli.Session.ReadBlocks({SettingsBlockStart}, error))
        return cli.Fail(error);
    TGWYKomunikator& k = cli.Session.Komunikator();
    // The gateway calls take the line zero-based.
    const int L = line - 1;
    const bool one = parser.isSet(QStringLiteral("one"));
    const bool fresh = parser.isSet(QStringLiteral("new"));
    // The same word that selects the call is later checked by CheckCommandStatus, so the two must
    // stay paired.
    const uint16_t word = one ? Cmd::FindNew : fresh ? Cmd::FindNewAll : Cmd::FindAll;
    const TWriteRefusal refusal = one ? k.FindNew(L) : fresh ? k.FindNewAll(L) : k.FindAll(L);
    if (cli.Dialogs.Refused(refusal, error))
        return cli.Fail(error);
    // Reads the settings and found blocks after the command, so the status and the list reflect
    // it.
    if (!cli.Session.FinishWrites({SettingsBlockStart, FoundBlockOf(line)}, error))
        return cli.Fail(error);
    if (!cli.CheckCommandStatus(L, word, error))
        return cli.Fail(error);

    const TRegisterBlock& w = cli.Session.Block(SettingsBlockStart);
    const TLineService service = LineServiceFromBlock(w, L);
    // --one reports a single new ROM code instead of a list.
    const std::vector<TFoundDevice> found = one ? std::vector<TFoundDevice> {} : FoundDevices(cli.Session, line);
    if (cli.Format == TFormat::Json) {
        QJsonObject o;
        o[QStringLiteral("line")] = line;
        o[QStringLiteral("commandWord")] = CommandWordText(word);
        o[QStringLiteral("status")] = StatusText(service.Status);
        if (one) {
            o[QStringLiteral("newRom")] = RomCodeText(service.NewRom);
        } else {
            QJsonArray a;
            for (const TFoundDevice& d : found)
                a.append(FoundDeviceJson(d.Index, d.Rom));
            o[QStringLiteral("found")] = a;
        }
        cli.PrintJson(o);
        return CliOk;
    }
    cli.Output.Out << FindNewTabCaption(line) << "\n" << StatusLabelText(service.Status) << "\n";
    if (one) {
        cli.Output.Out << NewRomCodeLabelText(service.NewRom) << "\n";
        return CliOk;
    }
    std::vector<QStringList> rows;
    for (const TFoundDevice& d : found)
        rows.push_back(FoundDeviceRow(d.Index, d.Rom));
    // An empty result prints a sentence instead of a bare header.
    if (rows.empty()) {
        cli.Output.Out << "No devices found.\n";
        return CliOk;
    }
    cli.Output.Table(FoundDeviceHeader(), rows);
    return CliOk;
}

int RunAssign(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const int line = ParseLine(args[0]);
    // INDEX must lie in 0..0x7F.
    const int index = ParseInt(args[1], 0, 0x7F, QStringLiteral("INDEX"));
    // A negative result means the channel text names no channel of this line.
    const int channel = TargetChannel(args[2], line);
    if (channel < 0)
        throw TUsageError {OneLine(TargetChannelErrorText(line))};
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    const uint16_t foundStart = FoundBlockOf(line);
    if (!cli.Session.ReadBlocks({SettingsBlockStart, foundStart}, error))
        return cli.Fail(error);
    // The ROM code expected in the channel is taken from the found list read before the command;
    // if several entries share the index, the last one wins.
    std::optional<TRomWords> expected;
    for (const TFoundDevice& d : FoundDevices(cli.Session, line))
        if (d.Index == index)
            expected = d.Rom;
    if (!expected)
        return cli.Fail(QStringLiteral("line %1 has no found device with index %2; run '%3 search %1' first")
                            .arg(line)
                            .arg(index)
                            .arg(CliProgram()));
    // c is the zero-based channel and n the one-based record number: the channel
    // ChannelNumberingBase gives c 0 and n 1.
    const int c = channel - ChannelNumberingBase;
    const int n = c + 1;
    const TWriteRefusal refusal = cli.Session.Komunikator().SaveFoundDevice(index, c);
    if (cli.Dialogs.Refused(refusal, error))
        return cli.Fail(error);
    // High byte SaveFoundBase+index, low byte c. For example, index 3 and c 5 give
    // ((SaveFoundBase+3)<<8)|5.
    const uint16_t word = static_cast<uint16_t>(((Cmd::SaveFoundBase + index) << 8) | c);
    // Reads back the channel's block and the settings block, where the command status is read.
    if (!cli.Session.FinishWrites({BlockStart[ChannelBlockIndex(n)], SettingsBlockStart}, error))
        return cli.Fail(error);
    if (!cli.CheckCommandStatus(line - 1, word, error))
        return cli.Fail(error);
    const TChannelRecord record = cli.Session.ChannelRecords()[static_cast<size_t>(n - 1)];
    // The channel must now hold the ROM code the found list showed for that index.
    if (record.ROMCode != *expected)
        return cli.Fail(QStringLiteral("channel %1 holds %2 instead of %3 after the command")
                            .arg(channel)
                            .arg(RomCodeText(record.ROMCode), RomCodeText(*expected)));
    return PrintChannel(cli, record, QStringLiteral("Channel %1: %2").arg(channel).arg(RomCodeText(record.ROMCode)));
}

int RunDelete(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const int channel = ParseChannel(args[0]);
    if (!cli.Connect(parser))
        return CliFailure;
    const int n = channel - ChannelNumberingBase + 1;
    QString error;
    if (!cli.Session.ReadBlocks({SettingsBlockStart}, error))
        return cli.Fail(error);
    const TWriteRefusal refusal = cli.Session.Komunikator().DeleteChannel(n);
    if (cli.Dialogs.Refused(refusal, error))
        return cli.Fail(error);
    if (!cli.Session.FinishWrites({BlockStart[ChannelBlockIndex(n)], SettingsBlockStart}, error))
        return cli.Fail(error);
    // The status is checked on the channel's own line, for the word DeleteChannel plus the
    // channel's index.
    if (!cli.CheckCommandStatus(ChannelLine(n) - 1, static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), error))
        return cli.Fail(error);
    const TChannelRecord record = cli.Session.ChannelRecords()[static_cast<size_t>(n - 1)];
    // A freed channel reads back with an empty ROM code.
    if (!RomIsEmpty(record.ROMCode))
        return cli.Fail(QStringLiteral("channel %1 still holds %2 after the command")
                            .arg(channel)
                            .arg(RomCodeText(record.ROMCode)));
    return PrintChannel(cli, record, QStringLiteral("Channel %1: freed").arg(channel));
}

int RunSetRom(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const int channel = ParseChannel(args[0]);
    QString text = args[1];
    // Dashes, spaces and colons are removed, so grouped forms such as "28-FF-..." are accepted.
    text.remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    TRomWords words {};
    static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    // Exactly 16 hex digits are required before ParseRomCode is tried.
    const bool hex
        = text.size() == 16 && std::all_of(text.begin(), text.end(), [](QChar ch) { return hexDigits.contains(ch); });
    if (!hex || !ParseRomCode(text, words))
        throw TUsageError {QStringLiteral("ROMCODE must be 16 hexadecimal digits, not '%1'").arg(args[1])};
    // A ROM code that fails the CRC check is a usage error, raised before connecting, unless
    // --force is set.
    const TRomCrcCheck check = CheckRomCrc(words);
    if (check != TRomCrcCheck::Ok && !parser.isSet(QStringLiteral("force")))
        throw TUsageError {OneLine(RomCrcWarningText(words, check)) + QStringLiteral(" (--force writes it anyway)")};
    if (!cli.Connect(parser))
        return CliFailure;
    const int n = channel - ChannelNumberingBase + 1;
    // Only the block holding this channel is read and read back.
    const uint16_t block = BlockStart[ChannelBlockIndex(n)];
    QString error;
    if (!cli.Session.ReadBlocks({block}, error))
        return cli.Fail(error);
    const TWriteRefusal refusal = cli.Session.Komunikator().EnterChannelRom(words, n);
    if (cli.Dialogs.Refused(refusal, error))
        return cli.Fail(error);
    // The write's answer is on its way; the read-back goes out on the next poll tick.
    if (!cli.Session.ReadBlocks({block}, error, false))
        return cli.Fail(error);
    // The channel must read back the exact ROM code written, otherwise the command fails.
    const TChannelRecord record = cli.Session.ChannelRecords()[static_cast<size_t>(n - 1)];
    if (record.ROMCode != words)
        return cli.Fail(QStringLiteral("channel %1 holds %2 instead of %3 after the write")
                            .arg(channel)
                            .arg(RomCodeText(record.ROMCode), RomCodeText(words)));
    return PrintChannel(cli, record, QStringLiteral("Channel %1: %2").arg(channel).arg(RomCodeText(record.ROMCode)));
}
