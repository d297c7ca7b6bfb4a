#pragma once
// The configuration backup file: a header record and the 40 channel records of 22
// bytes each, little-endian. Plain functions, values in and bytes out.

#include "gateway/ChannelRecord.h"

#include <QByteArray>
#include <QString>
#include <array>

using TBackupRecords = std::array<TChannelRecord, ChannelCount>;

constexpr int BackupHeaderBytes = ChannelRecordBytes;
constexpr int BackupFileBytes = BackupHeaderBytes + ChannelCount * ChannelRecordBytes; // 902
// The three words that mark a backup file, at header offsets 10, 12 and 14.
constexpr std::array<uint16_t, 3> BackupMagic = {0xB252, 0x3103, 0xF3F8};

inline constexpr char BackupFilter[] = "Binary files (*.bin)|*.BIN";
inline constexpr char BackupExtension[] = "bin";
inline constexpr char ReadErrorText[] = "Error reading file.";

// The whole file: header (bytes without meaning written as 0) and the records unchanged.
QByteArray BackupToBytes(const TBackupRecords& records);

// True for a valid file: the three header words, then exactly 40 whole records; fewer
// than 22 bytes after the 41st record are ignored. records is filled only when valid.
bool BackupFromBytes(const QByteArray& bytes, TBackupRecords& records);

// The largest file that can be a backup: 40 records and fewer than 22 bytes after them.
constexpr int BackupReadLimit = BackupFileBytes + ChannelRecordBytes - 1;

// Writes through a temporary file beside the target, so a failure part-way leaves the
// previous file as it was. Throws std::runtime_error with the reason on failure.
void WriteBackupFile(const QString& path, const TBackupRecords& records);
// The whole file, at most limit bytes; throws std::runtime_error naming the file and the
// cause when it cannot be read whole (a larger file included: it is never cut short).
QByteArray ReadWholeFile(const QString& path, qint64 limit = BackupReadLimit);
// Reads a backup from disk: false when the file is not a backup (too large included),
// std::runtime_error when it cannot be read at all.
bool ReadBackupFile(const QString& path, TBackupRecords& records);
