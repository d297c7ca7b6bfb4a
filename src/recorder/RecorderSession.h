#pragma once
// One recording of the channels' temperatures into a CSV log: the file and its header,
// the sampling schedule, the rules for skipping and stopping, and the texts of its
// failures. It has no widgets: the main window's Recorder menu drives it, and so can
// the command line's log.

#include "gateway/LineRows.h"
#include "platform/AppendFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class TCSVFileRecorder;

// How the timer runs a period: a timer's interval holds at most about 24.8 days, so
// longer periods are several ticks of an equal share of the period (two for the longest).
struct TRecorderSchedule
{
    int IntervalMs = 60000;
    int TicksPerSample = 1;
};
TRecorderSchedule RecorderSchedule(int periodSeconds);

// Where the samples come from: whether the gateway answers right now, and the channels'
// last records. Now gives each line's time; the clock when not set.
struct TRecorderSource
{
    std::function<bool()> LinkAlive;
    std::function<TDynamicLogArray()> Records;
    std::function<QDateTime()> Now;
};

struct TRecorderStart
{
    QString Path;
    int PeriodSeconds = 60;
    // The channels' numbers, ROM codes and descriptions for the header.
    TDynamicBackupArray Rows;
    // When Path cannot be created the log goes to "LogFile.csv" in FallbackFolder (the
    // program's folder when empty); without AllowFallback that is a failure instead.
    bool AllowFallback = true;
    QString FallbackFolder;
    // Stop after this many samples, written or skipped for a silent gateway; 0 runs until Stop().
    int SampleLimit = 0;
    // What becomes of a file already at Path (without the fallback only): the program
    // replaces it; a log that continues one keeps it and writes no second header.
    TAppendMode Mode = TAppendMode::Replace;
    // The log goes to standard output in place of Path.
    bool StandardOutput = false;
    // The time column's text; the regional format of LogTimeText when not set.
    std::function<QString(const QDateTime&)> TimeText;
    // A sample as a whole line in another format than CSV, its line end included; such
    // a log has no header.
    std::function<QByteArray(const TDynamicLogArray&, const QDateTime&)> Line;
};

// What one tick of the timer did.
enum class TRecorderTick {
    Idle, // no log is being written
    NoLink, // the gateway is not connected or not answering: nothing written, nothing counted down
    Waiting, // a tick of a long period that is not the sample's
    Written, // a line was written
    Failed, // the line could not be written: the session stopped
};

class TRecorderSession : public QObject
{
    Q_OBJECT
public:
    // The sampling period, in seconds, that both the program's options and the command
    // line accept: the longest in milliseconds still fits an unsigned 32-bit count.
    static constexpr int MinPeriod = 1;
    static constexpr int MaxPeriod = 4294967;

    explicit TRecorderSession(TRecorderSource source, QObject* parent = nullptr);
    ~TRecorderSession() override;

    // Creates the log, writes its header and starts the timer; the first sample is the
    // driver's to take (TimerTick) when it is ready for it. Returns why the log could not
    // be started, empty when it runs.
    QString Start(const TRecorderStart& start);
    // Closes the log and stops the timer; Stopped is not emitted.
    void Stop();
    // One tick of the timer: takes a sample when it is due, as the timer does by itself.
    TRecorderTick TimerTick();

    bool Active() const { return FRecorder != nullptr; }
    TRecorderSchedule Schedule() const { return FSchedule; }
    // The file actually written, and whether that is the fallback because the chosen
    // file could not be created (FailureReason says why).
    QString FileName() const;
    bool UsedFallback() const;
    QString FailureReason() const;
    // The notice for the user that the log went to the fallback; empty otherwise.
    QString FallbackText() const;
    // Data lines written, and samples that came due (written or skipped), since the start.
    int Lines() const { return FLines; }
    int Samples() const { return FSamples; }
    int Missed() const { return FSamples - FLines; }

signals:
    // A data line was written; index counts from 0.
    void LineWritten(int index);
    // A sample came due while the gateway was silent: no line; sample counts from 1.
    void SampleSkipped(int sample);
    // The session stopped by itself: a line could not be written (error says why, and
    // the log is closed so that the same failure is not reported every period), or the
    // last sample asked for came due (error empty).
    void Stopped(const QString& error);

private:
    void Finish(const QString& error);

    TRecorderSource FSource;
    QTimer* FTimer; // child of this session
    std::unique_ptr<TCSVFileRecorder> FRecorder;
    QString FChosenPath;
    TRecorderSchedule FSchedule;
    int FTicksToSkip = 0;
    int FLines = 0;
    int FSamples = 0;
    int FSampleLimit = 0;
    std::function<QString(const QDateTime&)> FTimeText;
    std::function<QByteArray(const TDynamicLogArray&, const QDateTime&)> FLine;
};
