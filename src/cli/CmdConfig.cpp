// The gateway's configuration: the channels to and from the program's backup file, and
// the port settings and power control of the settings dialog.

#include "cli/CommandTable.h"

#include "gateway/BackupFile.h"
#include "gateway/ImportView.h"
#include "platform/AfComPort.h"
#include "platform/SafeFile.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace {

// The import's progress as a text bar; the link reopened as the program's "Connected" box would.
class TCliImportView : public IImportView
{
public:
    // Progress and reconnection come in as callbacks, so the view needs neither the output writer
    // nor the session.
    TCliImportView(std::function<void(int, int, const QString&)> progress, std::function<bool()> reconnect)
        : FProgress(std::move(progress))
        , FReconnect(std::move(reconnect))
    {
    }
    // The title is ignored; the maximum is kept for Step to pass on as the total.
    void Begin(const QString&, int maximum) override { FMaximum = maximum; }
    void Step(int position, const QString& text) override { FProgress(position, FMaximum, text); }
    bool Reconnect() override { return FReconnect(); }
    void Finish() override { }

private:
    std::function<void(int, int, const QString&)> FProgress;
    std::function<bool()> FReconnect;
    // Used as the total if Step is called before Begin.
    int FMaximum = 40;
};

int PrintSettings(TCliContext& cli)
{
    // The caller must already have read the settings block.
    const TRegisterBlock& settings = cli.Session.Block(SettingsBlockStart);
    if (cli.Format == TFormat::Json) {
        cli.PrintJson(PortSettingsJson(settings));
        return CliOk;
    }
    // One KEY=VALUE line per setting, the form `settings set` takes back.
    for (const QString& line : PortSettingsLines(settings))
        cli.Output.Out << line << "\n";
    return CliOk;
}

int AssignedCount(const TBackupRecords& records)
{
    // A channel counts as assigned when its ROM code is not empty.
    return static_cast<int>(
        std::count_if(records.begin(), records.end(), [](const TChannelRecord& r) { return !RomIsEmpty(r.ROMCode); }));
}

} // namespace

int RunBackup(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const QString path = args[0];
    // ReadChannelsFor returns a nonzero exit code on failure, which is passed straight back.
    if (const int failed = cli.ReadChannelsFor(path, parser))
        return failed;
    TBackupRecords records;
    const std::vector<TChannelRecord> read = cli.Session.ChannelRecords();
    std::copy(read.begin(), read.end(), records.begin());
    // A write failure arrives as an exception and becomes the one-line failure.
    try {
        WriteBackupFile(path, records);
    } catch (const std::exception& e) {
        return cli.Fail(QString::fromLocal8Bit(e.what()));
    }
    const int assigned = AssignedCount(records);
    if (cli.Format == TFormat::Json) {
        cli.PrintJson({{QStringLiteral("file"), path}, {QStringLiteral("channels"), ChannelCount},
            {QStringLiteral("assigned"), assigned}});
        return CliOk;
    }
    cli.Output.Out << QStringLiteral("%1: %2 channels, %3 assigned").arg(path).arg(ChannelCount).arg(assigned) << "\n";
    return CliOk;
}

int RunRestore(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const QString path = args[0];
    TBackupRecords records;
    try {
        // The file is read and checked before connecting, so a bad file never reaches the gateway.
        if (!ReadBackupFile(path, records))
            return cli.Fail(QStringLiteral("%1: %2").arg(path, QString::fromLatin1(ReadErrorText)));
    } catch (const std::exception& e) {
        return cli.Fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
    const TLinkOptions options = ParseLink(parser);
    const QString name = QFileInfo(path).fileName();
    // Asks before connecting, so a cancel leaves the link untouched.
    if (!cli.Confirm(parser, QStringLiteral("The gateway configuration will be overwritten by the file %1?").arg(name)))
        return cli.Fail(QStringLiteral("cancelled; nothing was written"));
    QString error;
    if (!cli.Session.Connect(options, error))
        return cli.Fail(error);
    cli.Connected = true;
    // A silent gateway ends here, before anything is deleted.
    if (!cli.Session.ReadBlocks({SettingsBlockStart}, error))
        return cli.Fail(error);
    TGWYKomunikator& k = cli.Session.Komunikator();
    // The port name is kept so the reconnect callback reopens the same port.
    const QString port = k.Port()->PortName();
    TCliOutput& output = cli.Output;
    // A progress bar would break the JSON document on standard output.
    const bool json = cli.Format == TFormat::Json;
    TCliImportView view(
        [&output, json](int done, int total, const QString& text) {
            if (!json)
                output.Progress(done, total, text);
        },
        [&k, port] {
            // Reopens only a closed link. An open failure is returned as false rather than thrown,
            // so the import decides what follows.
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
    // Ends the bar before any result or failure text.
    output.EndProgress();
    // A stop, any mismatched channel or any unread channel fails the restore, with the last dialog
    // error or a generic text.
    if (result.Stopped || !result.Mismatched.isEmpty() || !result.Unread.isEmpty())
        return cli.Fail(cli.Dialogs.LastErrorOr(QStringLiteral("the import did not complete")));
    // Prints the last note the import left, or a fixed text when there is none.
    const QString note = cli.Dialogs.Notes.isEmpty() ? QStringLiteral("Channels has been overwritten.")
                                                     : cli.Dialogs.Notes.constLast();
    if (json) {
        cli.PrintJson({{QStringLiteral("file"), path}, {QStringLiteral("channels"), ChannelCount},
            {QStringLiteral("assigned"), AssignedCount(records)}, {QStringLiteral("result"), OneLine(note)}});
        return CliOk;
    }
    output.Out << note << "\n";
    return CliOk;
}

int RunSettings(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    // All argument checks throw usage errors before any connection is made.
    if (args.isEmpty() || (args[0] != QLatin1String("get") && args[0] != QLatin1String("set")))
        throw TUsageError {QStringLiteral("expects 'get' or 'set KEY=VALUE...'")};
    const bool set = args[0] == QLatin1String("set");
    if (!set && args.size() != 1)
        throw TUsageError {QStringLiteral("'settings get' takes no further arguments")};
    if (set && args.size() < 2)
        throw TUsageError {QStringLiteral("'settings set' needs at least one KEY=VALUE, such as com0.baud=19200")};
    // For `get`, the list is empty; for `set`, a bad assignment throws here, before connecting.
    const TSettingsChange change = ParseSettingAssignments(args.mid(1));

    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    // The current settings are read first; `get` prints exactly these.
    if (!cli.Session.ReadBlocks({SettingsBlockStart}, error))
        return cli.Fail(error);
    if (set) {
        const QVector<TRegWrite> writes = BuildSettingsWriteList(change.Ports[0], change.Ports[1], change.Power);
        // False means the writes were not taken, reported as busy unless a dialog error says more.
        if (!OfferWrites(cli.Session.Komunikator(), writes))
            return cli.Fail(cli.Dialogs.LastErrorOr(QStringLiteral("the gateway is busy; try again")));
        // FinishWrites reads the settings block again, so the check below sees the gateway's
        // values.
        if (!cli.Session.FinishWrites({SettingsBlockStart}, error))
            return cli.Fail(error);
        // Each written register must read back its written value; the first mismatch fails, naming
        // the address and both values.
        for (const TRegWrite& w : writes) {
            const uint16_t now
                = cli.Session.Block(SettingsBlockStart)[static_cast<size_t>(w.Address - SettingsBlockStart)];
            if (now != w.Value)
                return cli.Fail(QStringLiteral("register %1 reads %2 instead of %3 after the write")
                                    .arg(w.Address)
                                    .arg(now)
                                    .arg(w.Value));
        }
    }
    // After `set`, prints the settings as read back from the gateway.
    return PrintSettings(cli);
}
