/*
 * Holds the table of commands, each with its name, usage text, summary, options and handler, built
 * once and used for lookup by name and for the general and per-command help texts. The same file
 * implements the TCliContext helpers that the handlers share: reading channels before a file is
 * saved, connecting and remembering that the connection was made, naming the gateway, adding the
 * common heading to JSON output, asking for confirmation, and checking that the gateway took a
 * line command. PrintJson adds a gateway object only after Connect has succeeded. Confirm and the
 * file checks turn a missing terminal or a refused path into a failure before the gateway is
 * touched.
 */
#include "cli/CommandTable.h"

#include "gateway/BlockDispatch.h"
#include "platform/AfComPort.h"
#include "platform/SafeFile.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

const std::vector<TCommand>& CommandTable()
{
    // The function-local static is built on the first call and then shared, so FindCommand and the
    // help texts all see the same entries.
    static const std::vector<TCommand> table = [] {
        // Both format options share the name "format" and differ only in their help text; commands
        // whose output has no CSV form take formatNoCsv.
        const QCommandLineOption format(QStringLiteral("format"),
            QStringLiteral("Output as table (the default), csv or json."), QStringLiteral("format"));
        const QCommandLineOption formatNoCsv(QStringLiteral("format"),
            QStringLiteral("Output as table (the default) or json."), QStringLiteral("format"));
        const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Answer the program's questions with yes."));
        // ports, which opens no port, is the only entry given false right after its handler.
        return std::vector<TCommand> {
            {QStringLiteral("ports"), QString(),
                QStringLiteral("Lists the serial ports, as the communication panel's list does."), {formatNoCsv},
                RunPorts, false},
            {QStringLiteral("info"), QString(),
                QStringLiteral("Firmware and hardware version, both ports' settings, power control and line states."),
                {formatNoCsv}, RunInfo},
            {QStringLiteral("channels"), QString(),
                QStringLiteral(
                    "The 40 channels as the channel boxes show them: number, ROM code, family, values, error."),
                {format,
                    QCommandLineOption(QStringLiteral("fail-on-error"),
                        QStringLiteral("Exit with code 3 when a channel or a line is in error."))},
                RunChannels},
            {QStringLiteral("search"), QStringLiteral("LINE"),
                QStringLiteral("Runs a search on line 1 or 2 and prints the found devices with their indices."),
                {formatNoCsv,
                    QCommandLineOption(
                        QStringLiteral("all"), QStringLiteral("Find all connected devices (0x07FF, the default).")),
                    QCommandLineOption(
                        QStringLiteral("new"), QStringLiteral("Find all newly connected devices (0x06FF).")),
                    QCommandLineOption(QStringLiteral("one"),
                        QStringLiteral("Find the one new device connected to the line (0x05FF)."))},
                RunSearch, true, true},
            {QStringLiteral("assign"), QStringLiteral("LINE INDEX CHANNEL"),
                QStringLiteral("Saves found device INDEX of the line's last search into CHANNEL (0..19 on line 1, "
                               "20..39 on line 2)."),
                {formatNoCsv}, RunAssign},
            {QStringLiteral("delete"), QStringLiteral("CHANNEL"), QStringLiteral("Frees CHANNEL (0..39)."),
                {formatNoCsv}, RunDelete},
            {QStringLiteral("set-rom"), QStringLiteral("CHANNEL ROMCODE"),
                QStringLiteral("Writes a ROM code (16 hexadecimal digits, dashes allowed) into CHANNEL (0..39)."),
                {formatNoCsv,
                    QCommandLineOption(QStringLiteral("force"), QStringLiteral("Write a code whose check sum fails."))},
                RunSetRom},
            {QStringLiteral("backup"), QStringLiteral("FILE"),
                QStringLiteral("Saves the 40 channels into FILE, the program's configuration backup file."),
                {formatNoCsv}, RunBackup},
            {QStringLiteral("restore"), QStringLiteral("FILE"),
                QStringLiteral("Writes the channels of the backup FILE into the gateway and reads them back to check."),
                {formatNoCsv, yes}, RunRestore},
            {QStringLiteral("settings"), QStringLiteral("get|set [KEY=VALUE...]"),
                QStringLiteral("Shows or changes the gateway's port settings and power control. Keys: com0.* (RS485) "
                               "and com1.* (RS232) with address, baud, parity, stopbits, delay; power (0..5)."),
                {formatNoCsv}, RunSettings, true, true},
            {QStringLiteral("log"), QStringLiteral("FILE"),
                QStringLiteral("Records the channels' temperatures to FILE in the recorder's CSV format, or one JSON "
                               "reading per line; FILE - is standard output."),
                {QCommandLineOption(QStringLiteral("period"), QStringLiteral("Seconds between samples (required)."),
                     QStringLiteral("s")),
                    QCommandLineOption(QStringLiteral("count"),
                        QStringLiteral("Stop after n samples (default: run until interrupted)."), QStringLiteral("n")),
                    QCommandLineOption(QStringLiteral("format"),
                        QStringLiteral("csv, the recorder's log (the default), or jsonl, one JSON reading per line."),
                        QStringLiteral("format")),
                    QCommandLineOption(QStringLiteral("time"),
                        QStringLiteral("The CSV's time column: local, the program's format (the default), or iso, "
                                       "ISO 8601 in UTC."),
                        QStringLiteral("time")),
                    QCommandLineOption(QStringLiteral("append"),
                        QStringLiteral("Continue FILE, a log of the same channels written by this tool.")),
                    QCommandLineOption(QStringLiteral("overwrite"), QStringLiteral("Replace FILE if it exists."))},
                RunLog},
            {QStringLiteral("firmware"), QStringLiteral("FILE"),
                QStringLiteral("Uploads the firmware image FILE into the gateway."), {formatNoCsv, yes}, RunFirmware},
        };
    }();
    return table;
}

const TCommand* FindCommand(const QString& name)
{
    const std::vector<TCommand>& table = CommandTable();
    // An exact, case-sensitive match on the name; an unknown name gives null.
    const auto it = std::find_if(table.begin(), table.end(), [&](const TCommand& c) { return c.Name == name; });
    return it == table.end() ? nullptr : &*it;
}

QString ProgramUsage()
{
    QString text = QStringLiteral("Usage: %1 COMMAND [arguments] [--port NAME | --demo] [options]\n"
                                  "   or: %1 --help | --help-all | --version\n\n"
                                  "The LINKORA gateway from scripts: the program's work without its windows.\n\n"
                                  "Commands:\n")
                       .arg(CliProgram());
    for (const TCommand& c : CommandTable())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c.Name, c.Usage, c.Summary);
    text += QStringLiteral(
        "\nExit codes: 0 done, 1 gateway or link failure, 2 usage error, 3 a channel or line in error "
        "(channels --fail-on-error).\n"
        "'%1 COMMAND --help' tells the command's options, '%1 --help-all' every command's.\n")
                .arg(CliProgram());
    return text;
}

QString CommandHelp(const TCommand& command)
{
    QString text = QStringLiteral("Usage: %1 %2 %3 [options]\n\n%4\n\nOptions:\n")
                       .arg(CliProgram(), command.Name, command.Usage, command.Summary);
    QList<QCommandLineOption> options = command.Options;
    // The link options are listed only for commands that need the link.
    if (command.NeedsLink)
        options += LinkOptionList();
    for (const QCommandLineOption& o : options) {
        QString name = QStringLiteral("--") + o.names().constFirst();
        if (!o.valueName().isEmpty())
            name += QStringLiteral(" ") + o.valueName().toUpper();
        // A field width of -18 left-justifies the option's name and value name in 18 characters,
        // so "--format FORMAT" is padded and the descriptions line up.
        text += QStringLiteral("  %1 %2\n").arg(name, -18).arg(o.description());
    }
    // --help is not in any option list, so it is appended by hand to every command's help.
    text += QStringLiteral("  %1 %2\n").arg(QStringLiteral("--help"), -18).arg(QStringLiteral("Shows this text."));
    return text;
}

// The save path is checked before connecting, so a refused path fails without the port being
// opened; 0 means the channel blocks were read and the caller can go on to write the file.
int TCliContext::ReadChannelsFor(const QString& path, const QCommandLineParser& parser)
{
    if (const QString refusal = SaveRefusal(path); !refusal.isEmpty())
        return Fail(refusal);
    if (!Connect(parser))
        return CliFailure;
    QString error;
    if (!Session.ReadBlocks(ChannelBlocks(), error))
        return Fail(error);
    return 0;
}

// Connected is set only on success; on failure the error is reported through Fail and the caller
// returns CliFailure.
bool TCliContext::Connect(const QCommandLineParser& parser)
{
    const TLinkOptions options = ParseLink(parser);
    QString error;
    if (!Session.Connect(options, error)) {
        Fail(error);
        return false;
    }
    Connected = true;
    return true;
}

// HasVersions records whether the settings block was read, so the JSON can tell whether the
// versions in Service come from the gateway.
TGatewayIdentity TCliContext::Identity() const
{
    TGatewayIdentity g;
    g.Port = Session.Port().PortName();
    g.Address = Session.Komunikator().GetSlaveAddress();
    g.HasVersions = Session.HasBlock(SettingsBlockStart);
    g.Service = Session.Block(SettingsBlockStart);
    return g;
}

// Heading fields replace body fields that have the same keys; a gateway object is added only after
// a connection and only if the body has none of its own.
void TCliContext::PrintJson(QJsonObject body)
{
    const QJsonObject head = ReadingHead(Command, QDateTime::currentDateTime());
    for (auto it = head.begin(); it != head.end(); ++it)
        body[it.key()] = it.value();
    if (Connected && !body.contains(QStringLiteral("gateway")))
        body[QStringLiteral("gateway")] = GatewayJson(Identity());
    Output.Json(body);
}

// --yes answers without a question; without a terminal the question becomes a usage error that
// names --yes; otherwise only "y" or "yes" counts as agreement.
bool TCliContext::Confirm(const QCommandLineParser& parser, const QString& question)
{
    if (parser.isSet(QStringLiteral("yes")))
        return true;
    if (!Output.Terminal())
        throw TUsageError {QStringLiteral("%1 Add --yes to go on.").arg(OneLine(question))};
    Output.Out << OneLine(question) << " [y/N] ";
    Output.Out.flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The gateway's command register must show the word just sent, and only then is the line's status
// compared with Ok; a command word of 0x7FF is reported as 0x07FF.
bool TCliContext::CheckCommandStatus(int lineIndex, uint16_t word, QString& error)
{
    const TRegisterBlock& w = Session.Block(SettingsBlockStart);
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
