// The recorder: the channels' values to a CSV file in the recorder's format, one line
// per period, while the link keeps polling in between. The recording itself is the
// program's recorder session; this command only feeds it and tells what happens.

#include "cli/CommandTable.h"

#include "gateway/LineRows.h"
#include "platform/SafeFile.h"
#include "recorder/RecorderSession.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>

namespace {
// How often the loss of the port is looked for while the log runs; the reopening
// itself keeps its own, longer pace.
constexpr int PortCheckMs = 200;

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
    const QString path = args[0];
    if (const int failed = cli.ReadChannelsFor(path, parser))
        return failed;

    TRecorderSession recorder(LogSource(cli.Session));
    if (const QString refused = recorder.Start(LogStart(cli.Session, path, period, count)); !refused.isEmpty())
        return cli.Fail(refused);

    QEventLoop loop;
    QString stopError;
    QObject::connect(&recorder, &TRecorderSession::Stopped, &loop, [&](const QString& e) {
        stopError = e;
        loop.quit();
    });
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
