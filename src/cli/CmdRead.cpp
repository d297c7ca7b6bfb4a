// The commands that only read: the serial ports, the gateway's versions and settings,
// and the channels.

#include "cli/CommandTable.h"

#include "gateway/BlockDispatch.h"
#include "gateway/LineRows.h"
#include "platform/AfComPort.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonArray>

int RunPorts(TCliContext& cli, const QCommandLineParser& parser, const QStringList&)
{
    // Lists what AvailablePorts reports without connecting, so it works with no gateway present.
    cli.Format = ParseFormat(parser, false);
    const QStringList ports = TAfComPort::AvailablePorts();
    if (cli.Format == TFormat::Json) {
        // No connection was made, so PrintJson adds its heading fields but no gateway object.
        cli.PrintJson({{QStringLiteral("ports"), QJsonArray::fromStringList(ports)}});
        return CliOk;
    }
    for (const QString& p : ports)
        cli.Output.Out << p << "\n";
    return CliOk;
}

int RunInfo(TCliContext& cli, const QCommandLineParser& parser, const QStringList&)
{
    cli.Format = ParseFormat(parser, false);
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    // The channel blocks plus the settings block at SettingsBlockStart, from which the versions,
    // port settings and power control are read.
    if (!cli.Session.ReadBlocks(ChannelBlocks({SettingsBlockStart}), error))
        return cli.Fail(error);
    const TRegisterBlock& settings = cli.Session.Block(SettingsBlockStart);
    const TRegisterBlock& w = cli.Session.Block(SettingsBlockStart);
    const std::vector<TChannelRecord> records = cli.Session.ChannelRecords();
    const int line1 = LineState(records, 1);
    const int line2 = LineState(records, 2);

    if (cli.Format == TFormat::Json) {
        QJsonObject o = PortSettingsJson(settings);
        o[QStringLiteral("lines")] = LinesJson(records);
        cli.PrintJson(o);
        return CliOk;
    }
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("Firmware"), FirmwareVersionText(w)});
    rows.push_back({QStringLiteral("Hardware"), HardwareVersionText(w)});
    // Two entries, one for each of the gateway's ports, labelled by their upper-cased keys.
    for (int port = 0; port < 2; ++port)
        rows.push_back({PortKey(port).toUpper(), PortSummaryText(settings, port)});
    // The register is indexed by its offset from the start of the block; when PowerText has no
    // wording for the value, the raw number is shown.
    const uint16_t power = settings[Reg::PowerControl - SettingsBlockStart];
    rows.push_back(
        {QStringLiteral("Power control"), PowerText(power).isEmpty() ? QString::number(power) : PowerText(power)});
    rows.push_back({QStringLiteral("Line 1"), LineStateCaption(LineName(1), line1)});
    rows.push_back({QStringLiteral("Line 2"), LineStateCaption(LineName(2), line2)});
    for (const QStringList& r : rows)
        cli.Output.Out << (r[0] + QLatin1Char(':')).leftJustified(15) << r[1] << "\n";
    return CliOk;
}

int RunChannels(TCliContext& cli, const QCommandLineParser& parser, const QStringList&)
{
    cli.Format = ParseFormat(parser, true);
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    // Only a JSON reading names the gateway with its versions, from the block at 1000; a
    // table or CSV would pay a fifth block on the wire for nothing it shows.
    const bool json = cli.Format == TFormat::Json;
    if (!cli.Session.ReadBlocks(json ? ChannelBlocks({SettingsBlockStart}) : ChannelBlocks(), error))
        return cli.Fail(error);
    const QDateTime when = QDateTime::currentDateTime();
    const std::vector<TChannelRecord> records = cli.Session.ChannelRecords();
    // CliChannelError needs both --fail-on-error and a channel or line in error; the reading is
    // still printed in full, and this code is returned after it.
    const int done = parser.isSet(QStringLiteral("fail-on-error")) && AnyError(records) ? CliChannelError : CliOk;
    if (json) {
        cli.Output.Json(ReadingJson(cli.Command, when, cli.Identity(), records));
        return done;
    }
    std::vector<QStringList> rows;
    for (const TChannelRecord& r : records)
        rows.push_back(ChannelRow(r));
    if (cli.Format == TFormat::Csv) {
        cli.Output.Csv(ChannelHeader(), rows);
        return done;
    }
    // Only the table shows "-" for an empty cell; CSV keeps the cell empty.
    for (QStringList& r : rows)
        for (QString& cell : r)
            if (cell.isEmpty())
                cell = QStringLiteral("-");
    cli.Output.Table(ChannelHeader(), rows);
    return done;
}
