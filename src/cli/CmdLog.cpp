// The recorder: the channels' values to a CSV file in the recorder's format, one line
// per period, while the link keeps polling in between. The recording itself is the
// program's recorder session; this command only feeds it and tells what happens.

#include "cli/CommandTable.h"

#include "gateway/LineRows.h"
#include "gateway/PortSettings.h"
#include "gateway/ReadingJson.h"
#include "platform/RegionalText.h"
#include "platform/SafeFile.h"
#include "recorder/CSVFileRecorder.h"
#include "recorder/RecorderSession.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

namespace {
// How often the loss of the port is looked for while the log runs; the reopening
// itself keeps its own, longer pace.
constexpr int PortCheckMs = 200;
// The header's lines before the ROM codes' line, and all of its lines.
constexpr int RomCodeLine = 4;
constexpr int HeaderLines = 7;

enum class TLogFormat { Csv, Jsonl };

// What the log hands the recorder session: the session's records while its gateway
// answers, and the header rows of its channels without descriptions.
TRecorderSource LogSource(TGatewaySession& session)
{
    TRecorderSource source;
    source.LinkAlive = [&session] { return session.Receiving(); };
    source.Records = [&session] { return session.ChannelRecords(); };
    return source;
}

TRecorderStart LogStart(const TGatewaySession& session, const QString& path, int period, int count)
{
    TRecorderStart start;
    start.Path = path;
    start.PeriodSeconds = period;
    // A log the command line asks for must go where it was asked for; the program's
    // fallback beside itself would leave a cron job's output in an unexpected place.
    start.AllowFallback = false;
    start.SampleLimit = count;
    for (const TChannelRecord& r : session.ChannelRecords())
        start.Rows.push_back(BackupRow(ChannelDisplayNumber(r.Number), RomCodeText(r.ROMCode), QString()));
    return start;
}

QStringList GatewayRoms(const std::vector<TChannelRecord>& records)
{
    QStringList roms;
    for (const TChannelRecord& r : records)
        roms << RomCodeText(r.ROMCode);
    return roms;
}

// The ROM codes of the channels a log was started with, from its first lines; empty
// with the reason in why when the file is no log of this tool in that format.
QStringList LoggedRoms(const QByteArray& head, TLogFormat format, QString& why)
{
    const QList<QByteArray> lines = head.split('\n');
    if (format == TLogFormat::Jsonl) {
        const QJsonObject first = QJsonDocument::fromJson(lines.value(0)).object();
        if (first.value(QStringLiteral("schema")).toInt() != ReadingSchemaVersion
            || !first.value(QStringLiteral("channels")).isArray()) {
            why = QStringLiteral("its first line is no reading of schema %1").arg(ReadingSchemaVersion);
            return {};
        }
        QStringList roms;
        for (const QJsonValue& c : first.value(QStringLiteral("channels")).toArray())
            roms << c.toObject().value(QStringLiteral("rom")).toString();
        return roms;
    }
    // The separator is the one the log was written with; it must be the one the regional
    // settings give now.
    const QString application = DecodeFileText(lines.value(0));
    const QString applicationLabel = QStringLiteral("Application:");
    if (lines.size() <= HeaderLines || !application.startsWith(applicationLabel)
        || application.size() <= applicationLabel.size()) {
        why = QStringLiteral("it does not start with the recorder's header");
        return {};
    }
    const QChar separator = application.at(applicationLabel.size());
    // Lines with another separator than the header's would make the file unreadable.
    if (separator != CSVSeparator()) {
        why = QStringLiteral("its fields are separated by '%1', the regional settings now give '%2'")
                  .arg(separator, CSVSeparator());
        return {};
    }
    QStringList roms = DecodeFileText(lines.value(RomCodeLine)).trimmed().split(separator);
    // Only the label has a blank and so quotes; ROM codes never need them.
    for (QString& field : roms)
        if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
            field = field.mid(1, field.size() - 2);
    if (roms.value(0) != QLatin1String("ROM code:")) {
        why = QStringLiteral("its header has no ROM codes");
        return {};
    }
    roms.removeFirst();
    return roms;
}

// Whether the log at path may be continued by this gateway's channels: a usage error
// when it is another tool's file, another format or the log of other channels.
void CheckContinued(const QString& path, TLogFormat format, const std::vector<TChannelRecord>& records)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TUsageError {QStringLiteral("--append: cannot read %1: %2").arg(path, file.errorString())};
    const QByteArray head = file.read(64 * 1024);
    QString why;
    const QStringList logged = LoggedRoms(head, format, why);
    if (!why.isEmpty())
        throw TUsageError {
            QStringLiteral("--append: %1 cannot be continued as a %2 log of this tool: %3")
                .arg(path, format == TLogFormat::Jsonl ? QStringLiteral("jsonl") : QStringLiteral("CSV"), why)};
    const QStringList gateway = GatewayRoms(records);
    if (logged != gateway) {
        int channel = 0;
        while (channel < gateway.size() && logged.value(channel) == gateway[channel])
            ++channel;
        throw TUsageError {QStringLiteral("--append: %1 is the log of other channels: channel %2 has ROM code %3 "
                                          "there and %4 on the gateway")
                               .arg(path)
                               .arg(channel + ChannelNumberingBase)
                               .arg(logged.value(channel, QStringLiteral("none")), gateway.value(channel))};
    }
}
} // namespace

int RunLog(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    if (!parser.isSet(QStringLiteral("period")))
        throw TUsageError {QStringLiteral("--period S is required")};
    const int period = ParseInt(parser.value(QStringLiteral("period")), TRecorderSession::MinPeriod,
        TRecorderSession::MaxPeriod, QStringLiteral("--period"));
    const int count = parser.isSet(QStringLiteral("count"))
        ? ParseInt(parser.value(QStringLiteral("count")), 1, INT32_MAX, QStringLiteral("--count"))
        : 0;
    TLogFormat format = TLogFormat::Csv;
    if (parser.isSet(QStringLiteral("format"))) {
        const QString f = parser.value(QStringLiteral("format")).toLower();
        if (f == QLatin1String("jsonl"))
            format = TLogFormat::Jsonl;
        else if (f != QLatin1String("csv"))
            throw TUsageError {QStringLiteral("--format must be csv or jsonl")};
    }
    const QString time = parser.value(QStringLiteral("time")).toLower();
    if (!time.isEmpty() && time != QLatin1String("local") && time != QLatin1String("iso"))
        throw TUsageError {QStringLiteral("--time must be local or iso")};
    const bool append = parser.isSet(QStringLiteral("append"));
    const bool overwrite = parser.isSet(QStringLiteral("overwrite"));
    if (append && overwrite)
        throw TUsageError {QStringLiteral("--append and --overwrite exclude each other")};
    const QString path = args[0];
    const bool toOutput = path == QLatin1String("-");

    if (!toOutput) {
        if (const QString refusal = SaveRefusal(path); !refusal.isEmpty())
            return cli.Fail(refusal);
        // A log that is there stays there: a cron job run twice must not wipe the first run's samples.
        if (!append && !overwrite && QFileInfo::exists(path))
            throw TUsageError {
                QStringLiteral("%1 exists: add --append to continue it or --overwrite to replace it").arg(path)};
    }
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    // A JSON reading names the gateway with its versions, from the block at 1000.
    if (!cli.Session.ReadBlocks(
            format == TLogFormat::Jsonl ? ChannelBlocks({SettingsBlockStart}) : ChannelBlocks(), error))
        return cli.Fail(error);
    // A log continued is one that is there; otherwise it starts with its header.
    const bool continued = append && !toOutput && QFileInfo(path).size() > 0;
    if (continued)
        CheckContinued(path, format, cli.Session.ChannelRecords());

    TRecorderStart start = LogStart(cli.Session, path, period, count);
    start.StandardOutput = toOutput;
    start.Mode = continued ? TAppendMode::Continue : overwrite ? TAppendMode::Replace : TAppendMode::New;
    if (time == QLatin1String("iso"))
        start.TimeText = [](const QDateTime& when) { return IsoUtcText(when); };
    if (format == TLogFormat::Jsonl) {
        const TGatewayIdentity identity = cli.Identity();
        const QString command = cli.Command;
        start.Line = [identity, command](const TDynamicLogArray& records, const QDateTime& when) {
            return QJsonDocument(ReadingJson(command, when, identity, records)).toJson(QJsonDocument::Compact) + '\n';
        };
    }
    TRecorderSession recorder(LogSource(cli.Session));
    if (const QString refused = recorder.Start(start); !refused.isEmpty())
        return cli.Fail(refused);

    QEventLoop loop;
    QString stopError;
    QObject::connect(&recorder, &TRecorderSession::Stopped, &loop, [&](const QString& e) {
        stopError = e;
        loop.quit();
    });
    // The samples themselves go to standard output with "-": no progress bar in between.
    if (!toOutput)
        QObject::connect(&recorder, &TRecorderSession::LineWritten, &loop, [&](int index) {
            cli.Output.Progress(recorder.Samples(), count, QStringLiteral("%1 samples").arg(index + 1));
        });
    QObject::connect(&recorder, &TRecorderSession::SampleSkipped, &loop, [&](int sample) {
        cli.Output.Err << CliProgram() << ": sample " << sample << " skipped: " << cli.Session.SilenceText() << "\n";
        cli.Output.Err.flush();
    });

    // A port that went away (an unplugged adapter, a restarted gateway) is opened again
    // while the log runs; the samples in between are skipped.
    QTimer portCheck;
    QObject::connect(&portCheck, &QTimer::timeout, &loop, [&] {
        switch (cli.Session.Reconnect()) {
        case TLinkEvent::Lost:
            cli.Output.Err << CliProgram() << ": the port " << cli.Session.Port().PortName()
                           << " was lost: " << cli.Session.LostReason() << "; trying to reopen it\n";
            break;
        case TLinkEvent::Reopened:
            cli.Output.Err << CliProgram() << ": the port " << cli.Session.Port().PortName() << " is open again\n";
            break;
        case TLinkEvent::None:
            return;
        }
        cli.Output.Err.flush();
    });
    portCheck.start(PortCheckMs);

    // The first sample is taken at once, from the blocks just read; with one sample
    // asked for, that is the whole run.
    recorder.TimerTick();
    if (recorder.Active())
        loop.exec();
    cli.Output.EndProgress();
    if (!stopError.isEmpty())
        return cli.Fail(stopError);
    if (recorder.Missed() > 0)
        return cli.Fail(QStringLiteral("%1 of %2 samples were skipped").arg(recorder.Missed()).arg(recorder.Samples()));
    return CliOk;
}
