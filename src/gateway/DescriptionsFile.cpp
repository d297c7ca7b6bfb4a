/*
 * Writes the channels' descriptions as text and reads such text back into two 20-row tables.
 * Writing builds the lines with DescriptionsFileLines, turns them into CR LF-ended system text
 * with TextFileBytes and hands the bytes to SaveFileSafely. Reading goes from ReadUserFile through
 * DecodeFileText and SplitTextLines into ParseDescriptions. Failures reach the caller as
 * std::runtime_error carrying the message that FileError or the platform layer built.
 */
#include "gateway/DescriptionsFile.h"

#include "platform/AppIdentity.h"
#include "platform/RegionalText.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {
const QChar Tab(QLatin1Char('\t'));

// The message reads: what "native path". reason. For example: Cannot create file "C:\cfg\d.txt".
// Access is denied.
std::runtime_error FileError(const char* what, const QString& path, const QString& reason)
{
    return std::runtime_error(
        QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason).toStdString());
}

// Row i carries number firstNumber + i. ParseDescriptions uses 0 and 20 as first numbers, so a
// channel number minus the first number is the row's index.
TDynamicBackupArray NotFoundRows(int firstNumber)
{
    TDynamicBackupArray rows;
    for (int i = 0; i < 20; ++i) {
        TBackupData row;
        row.Number = static_cast<uint8_t>(firstNumber + i);
        row.Description = QString::fromLatin1(DescriptionNotFound);
        rows.push_back(row);
    }
    return rows;
}
} // namespace

// ParseDescriptions later accepts the file only if this first line contains the program's name. It
// skips the other header lines because none of them starts with an integer followed by two TABs.
QStringList DescriptionsFileLines(const TDynamicBackupArray& rows, const QDateTime& saved)
{
    QStringList lines;
    lines << QString::fromLatin1(AppIdentificators::ApplicationTitle) << QStringLiteral("Gateway channel configuration")
          << ShortDateText(saved.date()) << TimeText(saved.time()) << QString()
          << QStringLiteral("ChannelNumber\tROMCode\tDescription");
    for (const TBackupData& row : rows)
        lines << row.NumberText + Tab + row.ROMCode + Tab + row.Description;
    return lines;
}

QByteArray TextFileBytes(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return EncodeSystemText(text);
}

void WriteDescriptionsFile(const QString& path, const TDynamicBackupArray& rows, const QDateTime& saved)
{
    // Replacing the file would otherwise go past a read-only mark that the user set on purpose.
    const QFileInfo target(path);
    // A missing file is fine. Only an existing file that cannot be written is refused, and this
    // happens before anything is saved.
    if (target.exists() && !target.isWritable())
        throw FileError("Cannot create file", path, QStringLiteral("Access is denied."));
    const TSaveResult result = SaveFileSafely(path, TextFileBytes(DescriptionsFileLines(rows, saved)));
    if (!result.Ok)
        throw std::runtime_error(result.Message.toStdString());
}

// For example, "a\r\nb\rc\n" gives "a", "b", "c". "a\n\nb" gives "a", "", "b", because two line
// ends in a row close an empty line.
QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // This steps over the LF that follows a CR, so CR LF counts as one line end and not as two
        // with an empty line between them.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text without a final line end keeps its last piece. A final line end leaves start equal to
    // n, which adds nothing.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QStringList ReadTextFileLines(const QString& path, qint64 limit)
{
    const TFileRead read = ReadUserFile(path, limit);
    if (!read.IsOk())
        throw std::runtime_error(read.Message.toStdString());
    return SplitTextLines(DecodeFileText(read.Bytes));
}

TDescriptionRows DescriptionsFromBytes(const QByteArray& bytes)
{
    return ParseDescriptions(SplitTextLines(DecodeFileText(bytes)));
}

TDescriptionRows ReadDescriptionsFile(const QString& path)
{
    const TFileRead read = ReadUserFile(path, DescriptionsReadLimit);
    // A file that is too large yields the default result with Valid false rather than an error, so
    // the caller treats it as not a descriptions file.
    if (read.Status == TFileRead::TooLarge)
        return {};
    if (!read.IsOk())
        throw std::runtime_error(read.Message.toStdString());
    return DescriptionsFromBytes(read.Bytes);
}

TDescriptionRows ParseDescriptions(const QStringList& lines)
{
    TDescriptionRows result;
    if (lines.isEmpty() || !lines.first().contains(QLatin1String(AppIdentificators::ApplicationName)))
        return result;
    result.Valid = true;
    result.Line1 = NotFoundRows(0);
    result.Line2 = NotFoundRows(20);
    // Every line is tried, the header included. Any line failing one of the checks below is
    // skipped silently.
    for (const QString& line : lines) {
        const int firstTab = line.indexOf(Tab);
        if (firstTab < 0)
            continue;
        bool isNumber = false;
        const int number = line.left(firstTab).toInt(&isNumber);
        if (!isNumber)
            continue;
        const int secondTab = line.indexOf(Tab, firstTab + 1);
        if (secondTab < 0)
            continue;
        const QString description = line.mid(secondTab + 1);
        // A further TAB after the second one means more than three fields, so the whole line is
        // ignored.
        if (description.contains(Tab))
            continue;
        TBackupData* row = nullptr;
        // For example, 25 lands in Line2[5]. Numbers below 0 or above 39 are ignored. A later line
        // with the same number overwrites an earlier one.
        if (number >= 0 && number <= 19)
            row = &result.Line1[static_cast<size_t>(number)];
        else if (number >= 20 && number <= 39)
            row = &result.Line2[static_cast<size_t>(number - 20)];
        else
            continue;
        // The text before the first TAB is kept as written, so "07" stays "07". The row's Number
        // stays the 7 that NotFoundRows gave it.
        row->NumberText = line.left(firstTab);
        row->ROMCode = line.mid(firstTab + 1, secondTab - firstTab - 1);
        row->Description = description;
    }
    return result;
}
