/*
 * Writes the log as delimited text through TAppendFile. CSVLine quotes the fields and joins them
 * with a separator chosen from the regional decimal separator. WriteLine encodes the line in the
 * system's text encoding and ends it with CR LF, and WriteBytes checks before each write that the
 * file is still there. Every failure becomes a std::runtime_error naming the file and the reason.
 * The constructors differ in where the output goes and whether a failed creation falls back to
 * LogFile.csv.
 */
#include "recorder/CSVFileRecorder.h"

#include "platform/RegionalText.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <stdexcept>

QChar CSVSeparator()
{
    // Where the decimal separator is not a point, a comma could appear inside numbers, so ";"
    // separates the fields instead.
    return DecimalSeparator() == QLatin1String(".") ? QLatin1Char(',') : QLatin1Char(';');
}

QString CSVField(const QString& field, QChar separator)
{
    bool quote = false;
    for (const QChar c : field) {
        // Characters up to 0x20 cover the blank and control characters such as CR and LF, which
        // would otherwise split the line. For example, Tank "A" is written as "Tank ""A""".
        if (c.unicode() <= 0x20 || c == QLatin1Char('"') || c == separator) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CSVLine(const QStringList& fields, QChar separator)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& field : fields)
        out << CSVField(field, separator);
    return out.join(separator);
}

namespace {
std::runtime_error FileError(const char* what, const QString& fileName, const QString& reason)
{
    // The message is: the action, the file in quotes with native separators, then the reason.
    return std::runtime_error(QStringLiteral("%1 \"%2\". %3")
                                  .arg(QString::fromLatin1(what), QDir::toNativeSeparators(fileName), reason)
                                  .toStdString());
}
} // namespace

TCSVFileRecorder::TCSVFileRecorder(const QString& fileName, const QString& fallbackFolder)
{
    SetFileName(fileName);
    QString reason;
    // A device or a FIFO is never opened: the open could block, or truncate the device.
    const QString refusal = SaveRefusal(FFileName);
    if (!refusal.isEmpty() || !FFile.Create(FFileName, reason)) {
        // The reason kept is the refusal if there was one, otherwise the reason Create gave.
        FFailureReason = refusal.isEmpty() ? reason : refusal;
        const QString folder = fallbackFolder.isEmpty() ? QCoreApplication::applicationDirPath() : fallbackFolder;
        SetFileName(QDir(folder).filePath(QString::fromLatin1(FallbackName)));
        if (!FFile.Create(FFileName, reason))
            throw FileError("Cannot create file", FFileName, reason);
        FUsedFallback = true;
    }
    // The separator is fixed for the recorder's life, so a change of regional settings during the
    // run cannot mix separators in one file.
    FSeparator = CSVSeparator();
}

TCSVFileRecorder::TCSVFileRecorder(const QString& fileName, TNoFallback, TAppendMode mode)
{
    SetFileName(fileName);
    QString reason;
    if (!FFile.Create(FFileName, reason, mode))
        throw FileError(mode == TAppendMode::Continue ? "Cannot open file" : "Cannot create file", FFileName, reason);
    FSeparator = CSVSeparator();
}

TCSVFileRecorder::TCSVFileRecorder(TStandardOutput)
{
    FFile.OpenStandardOutput();
    // FileName() reports "-" for standard output.
    SetFileName(QStringLiteral("-"));
    FSeparator = CSVSeparator();
}

TCSVFileRecorder::~TCSVFileRecorder() = default;

void TCSVFileRecorder::WriteLine(const QStringList& fields)
{
    WriteBytes(EncodeSystemText(CSVLine(fields, FSeparator) + QStringLiteral("\r\n")));
}

void TCSVFileRecorder::WriteBytes(const QByteArray& bytes)
{
    // A non-empty text from Gone() means the file is no longer where it was created, and gives the
    // reason.
    const QString gone = FFile.Gone();
    if (!gone.isEmpty())
        throw FileError("Cannot write to file", FFileName, gone);
    QString reason;
    if (!FFile.Write(bytes, reason))
        throw FileError("Cannot write to file", FFileName, reason);
}

void TCSVFileRecorder::WriteLinePadded(const QStringList& fields, int count)
{
    // mid(0, count) cuts off extra fields; two fields with a count of 41 get 39 empty ones added.
    QStringList padded = fields.mid(0, count);
    while (padded.size() < count)
        padded << QString();
    WriteLine(padded);
}
