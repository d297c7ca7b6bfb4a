// The recorder: the channels' values to a CSV file in the recorder's format, one line
// per period, while the link keeps polling in between.

#include "cli/CommandTable.h"

#include "gateway/LineRows.h"
#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"
#include "platform/SafeFile.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace {

// Opens the log where it was asked for and writes its header; null after telling why.
std::unique_ptr<TCSVFileRecorder> OpenLog(TCliContext& cli, const QString& path)
{
    // A log the command line asks for must go where it was asked for; the program's
    // fallback beside itself would leave a cron job's output in an unexpected place.
    std::unique_ptr<TCSVFileRecorder> recorder;
    try {
        recorder = std::make_unique<TCSVFileRecorder>(path, TCSVFileRecorder::NoFallback);
    } catch (const std::exception& e) {
        cli.Fail(QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    TDynamicBackupArray rows;
    for (const TChannelRecord& r : cli.Session.ChannelRecords())
        rows.push_back(BackupRow(ChannelDisplayNumber(r.Number), RomCodeText(r.ROMCode), QString()));
    WriteLogHeader(*recorder, rows);
    return recorder;
}

// One line every period seconds, count lines (0: until interrupted). Returns the
// number of samples skipped because the gateway was silent.
int RecordSamples(TCliContext& cli, TCSVFileRecorder& recorder, int period, int count, int& written)
{
    QElapsedTimer clock;
    clock.start();
    int missed = 0;
    for (int sample = 0; count == 0 || sample < count; ++sample) {
        const qint64 due = static_cast<qint64>(sample) * period * 1000;
        if (sample > 0) {
            QEventLoop wait;
            QTimer::singleShot(static_cast<int>(std::max<qint64>(0, due - clock.elapsed())), &wait, &QEventLoop::quit);
            wait.exec();
            // The link keeps polling between samples; as in the program, a sample takes the
            // channels' last records and a period in which the gateway fell silent writes no line.
            if (!cli.Session.Komunikator().IsActive() || cli.Session.Komunikator().Counters().IsTimeout()) {
                cli.Output.Err << CliProgram() << ": sample " << sample + 1 << " skipped: " << cli.Session.SilenceText() << "\n";
                cli.Output.Err.flush();
                ++missed;
                continue;
            }
        }
        QStringList fields;
        BuildLogLine(cli.Session.ChannelRecords(), fields);
        recorder.WriteLine(fields);
        ++written;
        cli.Output.Progress(sample + 1, count, QStringLiteral("%1 samples").arg(written));
    }
    cli.Output.EndProgress();
    return missed;
}

} // namespace

int RunLog(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    if (!parser.isSet(QStringLiteral("period")))
        throw TUsageError {QStringLiteral("--period S is required")};
    const int period = ParseInt(parser.value(QStringLiteral("period")), 1, 2147483, QStringLiteral("--period"));
    const int count = parser.isSet(QStringLiteral("count"))
        ? ParseInt(parser.value(QStringLiteral("count")), 1, INT32_MAX, QStringLiteral("--count"))
        : 0;
    const QString path = args[0];
    // Refused before the gateway is asked: the answer could never be kept.
    if (const QString refusal = SaveRefusal(path); !refusal.isEmpty())
        return cli.Fail(refusal);
    if (!cli.Connect(parser))
        return CliFailure;
    QString error;
    if (!cli.Session.ReadBlocks(ChannelBlocks(), error))
        return cli.Fail(error);
    const std::unique_ptr<TCSVFileRecorder> recorder = OpenLog(cli, path);
    if (!recorder)
        return CliFailure;
    int written = 0;
    const int missed = RecordSamples(cli, *recorder, period, count, written);
    if (missed > 0)
        return cli.Fail(QStringLiteral("%1 of %2 samples were skipped").arg(missed).arg(written + missed));
    return CliOk;
}
