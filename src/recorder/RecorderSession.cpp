/*
 * Runs one recording. Start opens the CSV recorder, writes the header unless a file is being
 * continued or a custom line format is used, and starts the timer. Each tick then skips, waits or
 * writes one line built from the source's records and time. The source's LinkAlive, Records and
 * Now callbacks are optional; if missing, the link counts as alive, the records are empty and the
 * time is the current one. Finish ends the session: it stops the timer, drops the recorder and
 * emits Stopped, with empty text at the sample limit or the error text after a failed write.
 */
#include "recorder/RecorderSession.h"

#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"

#include <QDir>
#include <QStringList>
#include <QTimer>
#include <limits>

TRecorderSchedule RecorderSchedule(int periodSeconds)
{
    // The value is widened to 64 bits before multiplying, since seconds times 1000 can exceed int.
    const qint64 ms = static_cast<qint64>(periodSeconds) * 1000;
    TRecorderSchedule schedule;
    schedule.TicksPerSample = 1;
    // QTimer takes an int interval, so a long period is split into ticks. For 3,000,000 s,
    // 3,000,000,000 ms exceeds 2,147,483,647, so this gives 2 ticks of 1,500,000,000 ms. The
    // division drops any remainder.
    while (ms / schedule.TicksPerSample > std::numeric_limits<int>::max())
        ++schedule.TicksPerSample;
    schedule.IntervalMs = static_cast<int>(ms / schedule.TicksPerSample);
    return schedule;
}

TRecorderSession::TRecorderSession(TRecorderSource source, QObject* parent)
    : QObject(parent)
    , FSource(std::move(source))
    , FTimer(new QTimer(this))
{
    FTimer->setObjectName(QStringLiteral("Timer_recorder"));
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
}

TRecorderSession::~TRecorderSession() = default;

QString TRecorderSession::Start(const TRecorderStart& start)
{
    // A running log is closed before the new one opens; after an error below, the session stays
    // stopped.
    Stop();
    if (start.PeriodSeconds < MinPeriod || start.PeriodSeconds > MaxPeriod)
        return QStringLiteral("The sampling period must be %1 to %2 s.").arg(MinPeriod).arg(MaxPeriod);
    std::unique_ptr<TCSVFileRecorder> recorder;
    try {
        // Whoever asked for this file without the fallback must find the log there and
        // nowhere else: no fallback file is even created.
        if (start.StandardOutput)
            recorder = std::make_unique<TCSVFileRecorder>(TCSVFileRecorder::StandardOutput);
        else if (start.AllowFallback)
            recorder = std::make_unique<TCSVFileRecorder>(start.Path, start.FallbackFolder);
        else
            recorder = std::make_unique<TCSVFileRecorder>(start.Path, TCSVFileRecorder::NoFallback, start.Mode);
        // A continued file already has its header and a custom line format writes its own lines,
        // so the header goes only into a new file in the standard format.
        if (start.Mode != TAppendMode::Continue && !start.Line)
            WriteLogHeader(*recorder, start.Rows);
    } catch (const std::exception& e) {
        // A failure to create the file or write the header comes back as text, and FRecorder stays
        // empty.
        return QString::fromStdString(e.what());
    }
    FRecorder = std::move(recorder);
    // The requested path is kept for FallbackText, because FileName() may name the fallback file
    // instead.
    FChosenPath = start.Path;
    FSchedule = RecorderSchedule(start.PeriodSeconds);
    FTicksToSkip = 0;
    FLines = 0;
    FSamples = 0;
    // A limit of zero or less means there is no limit.
    FSampleLimit = start.SampleLimit > 0 ? start.SampleLimit : 0;
    FTimeText = start.TimeText;
    FLine = start.Line;
    // The first line comes one interval after Start, not at once.
    FTimer->start(FSchedule.IntervalMs);
    return {};
}

void TRecorderSession::Stop()
{
    FTimer->stop();
    FRecorder.reset();
}

void TRecorderSession::Finish(const QString& error)
{
    Stop();
    emit Stopped(error);
}

TRecorderTick TRecorderSession::TimerTick()
{
    // A tick that arrives after Stop or Finish does nothing.
    if (!FRecorder)
        return TRecorderTick::Idle;
    // A silent gateway's records are stale: no line, and a long period's count waits too.
    if (FSource.LinkAlive && !FSource.LinkAlive()) {
        // A skipped sample is counted only when no waiting ticks are left, and it counts toward
        // the sample limit like a written one.
        if (FTicksToSkip == 0) {
            ++FSamples;
            emit SampleSkipped(FSamples);
            if (FSampleLimit > 0 && FSamples >= FSampleLimit)
                Finish(QString());
        }
        return TRecorderTick::NoLink;
    }
    if (FTicksToSkip > 0) {
        --FTicksToSkip;
        return TRecorderTick::Waiting;
    }
    // With 2 ticks per sample, each write is followed by one waiting tick.
    FTicksToSkip = FSchedule.TicksPerSample - 1;
    ++FSamples;
    try {
        const TDynamicLogArray records = FSource.Records ? FSource.Records() : TDynamicLogArray();
        const QDateTime when = FSource.Now ? FSource.Now() : QDateTime::currentDateTime();
        if (FLine) {
            // FLine builds the whole line from the records and the time, while FTimeText only
            // replaces the text of the time column.
            FRecorder->WriteBytes(FLine(records, when));
        } else {
            QStringList fields;
            BuildLogLine(records, fields, FTimeText ? FTimeText(when) : LogTimeText(when));
            FRecorder->WriteLine(fields);
        }
    } catch (const std::exception& e) {
        // A log that cannot be written to (disk full, drive gone) stops instead of
        // reporting the same failure every period.
        Finish(QString::fromStdString(e.what()));
        return TRecorderTick::Failed;
    }
    // LineWritten carries the zero-based index of the line just written. FLines counts only
    // written lines, while FSamples also counts skipped ones.
    emit LineWritten(FLines++);
    if (FSampleLimit > 0 && FSamples >= FSampleLimit)
        Finish(QString());
    return TRecorderTick::Written;
}

QString TRecorderSession::FileName() const
{
    // Once the session has stopped, these report an empty name, no fallback and no reason, since
    // the recorder is gone.
    return FRecorder ? FRecorder->FileName() : QString();
}

bool TRecorderSession::UsedFallback() const
{
    return FRecorder && FRecorder->UsedFallback();
}

QString TRecorderSession::FailureReason() const
{
    return FRecorder ? FRecorder->FailureReason() : QString();
}

QString TRecorderSession::FallbackText() const
{
    if (!UsedFallback())
        return {};
    return QStringLiteral("The file %1 could not be created (%2).\nThe log is written to %3 instead.")
        .arg(QDir::toNativeSeparators(FChosenPath), FRecorder->FailureReason(),
            QDir::toNativeSeparators(FRecorder->FileName()));
}
