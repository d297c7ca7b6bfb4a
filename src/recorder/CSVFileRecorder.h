#pragma once
// The recorder's log: delimited text, one line at a time, each line flushed to disk
// as soon as it is written so that nothing is lost when the program ends.

#include "platform/AppendFile.h"

#include <QString>
#include <QStringList>

// The separator of a log written under the current regional settings: "," where the
// decimal separator is a point, ";" otherwise.
QChar CSVSeparator();
// One field as the log writes it: quoted, inner quotes doubled, when it holds a blank,
// a control character, a double quote or the separator; unchanged otherwise.
QString CSVField(const QString& field, QChar separator);
QString CSVLine(const QStringList& fields, QChar separator);

class TCSVFileRecorder
{
public:
    static constexpr const char* FallbackName = "LogFile.csv";
    // Asks for the file exactly as named: when it cannot be created, std::runtime_error
    // says why, for that file, and nothing is written anywhere else.
    struct TNoFallback
    {
    };
    static constexpr TNoFallback NoFallback {};

    // Creates the file anew (an existing one is emptied). When that fails, the log
    // goes to "LogFile.csv" in fallbackFolder (the program's folder when empty);
    // when that fails too, std::runtime_error says why.
    explicit TCSVFileRecorder(const QString& fileName, const QString& fallbackFolder = QString());
    // mode says what happens to a file already there: emptied (the program's way),
    // refused, or continued at its end.
    TCSVFileRecorder(const QString& fileName, TNoFallback, TAppendMode mode = TAppendMode::Replace);
    // The log on the process's standard output: for a pipe, never checked for being gone.
    struct TStandardOutput
    {
    };
    static constexpr TStandardOutput StandardOutput {};
    explicit TCSVFileRecorder(TStandardOutput);
    ~TCSVFileRecorder();
    TCSVFileRecorder(const TCSVFileRecorder&) = delete;
    TCSVFileRecorder& operator=(const TCSVFileRecorder&) = delete;

    void SetFileName(const QString& fileName) { FFileName = fileName; }
    // The file actually written.
    QString FileName() const { return FFileName; }
    // Whether the chosen file could not be created and the log went to the fallback;
    // then why the chosen one failed.
    bool UsedFallback() const { return FUsedFallback; }
    QString FailureReason() const { return FFailureReason; }
    QChar Separator() const { return FSeparator; }

    // Writes the fields as one line ended by CR LF and flushes it to disk. Raises
    // std::runtime_error naming the file and the cause when the line cannot be written,
    // also when the file is no longer where it was created (deleted with its folder,
    // replaced): a line written there would be lost without a word.
    void WriteLine(const QStringList& fields);
    // A line in another format, already ended; checked and flushed as WriteLine does.
    void WriteBytes(const QByteArray& bytes);
    // Exactly count fields: the given ones, cut or padded with empty fields.
    void WriteLinePadded(const QStringList& fields, int count);

private:
    QString FFileName;
    QChar FSeparator;
    TAppendFile FFile;
    bool FUsedFallback = false;
    QString FFailureReason;
};
