#pragma once
// The descriptions file: the channels' descriptions as TAB-separated text with a
// short header, written from the line tables' rows and read back into them.

#include "gateway/LineRows.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The file's lines without line ends: six header lines, then one line per row
// (number, TAB, ROM code, TAB, description).
QStringList DescriptionsFileLines(const TDynamicBackupArray& rows, const QDateTime& saved);
// Lines as the file holds them: each ended by CR LF, in the system's 8-bit text.
QByteArray TextFileBytes(const QStringList& lines);
// Writes the file complete or not at all: a failed save leaves the previous file as
// it was. Raises std::runtime_error with the reason.
void WriteDescriptionsFile(const QString& path, const TDynamicBackupArray& rows, const QDateTime& saved);

// The lines of a text, split at CR LF, LF or CR; a line end at the very end opens no new line.
QStringList SplitTextLines(const QString& text);
// A descriptions file is about 2 KB; anything larger than this is not one.
constexpr qint64 DescriptionsReadLimit = 1024 * 1024;

// All lines of a text file of at most limit bytes, UTF-8 or Windows 8-bit text. Raises
// std::runtime_error naming the file and the cause when it cannot be read whole.
QStringList ReadTextFileLines(const QString& path, qint64 limit = DescriptionsReadLimit);

// What a descriptions file gives each line table: 20 rows, numbered 0..19 and 20..39.
struct TDescriptionRows
{
    bool Valid = false; // false: not a descriptions file, nothing may change
    TDynamicBackupArray Line1;
    TDynamicBackupArray Line2;
};

// The description of every channel that has a well-formed line; "[not found]" for
// the others. A file whose first line lacks the program's name, or an empty file, is not valid.
TDescriptionRows ParseDescriptions(const QStringList& lines);
// The same from the file's bytes.
TDescriptionRows DescriptionsFromBytes(const QByteArray& bytes);
// Reads a descriptions file from disk: not valid when it is not one (too large included),
// std::runtime_error when it cannot be read at all.
TDescriptionRows ReadDescriptionsFile(const QString& path);

inline constexpr char DescriptionNotFound[] = "[not found]";
