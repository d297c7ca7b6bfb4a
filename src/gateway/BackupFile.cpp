/*
 * Turns the 40 channel records into backup bytes and back, and moves them to and from disk. Saves
 * go through SaveFileSafely and reads through ReadUserFile, and their failures become
 * std::runtime_error. A file that is too large is the one exception: ReadBackupFile treats it as
 * not a backup.
 */
#include "gateway/BackupFile.h"

#include "platform/SafeFile.h"

#include <stdexcept>

namespace {
void PutWord(QByteArray& bytes, int at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

uint16_t GetWord(const QByteArray& bytes, int at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}
} // namespace

QByteArray BackupToBytes(const TBackupRecords& records)
{
    // A zero-filled header, then each magic word little-endian at offsets 10, 12 and 14.
    QByteArray bytes(BackupHeaderBytes, '\0');
    for (int i = 0; i < 3; ++i)
        PutWord(bytes, 10 + 2 * i, BackupMagic[static_cast<size_t>(i)]);
    bytes.reserve(BackupFileBytes);
    for (const TChannelRecord& r : records)
        bytes.append(ToBytes(r));
    return bytes;
}

bool BackupFromBytes(const QByteArray& bytes, TBackupRecords& records)
{
    // Also guarantees that the header words read below lie inside the array.
    if (bytes.size() < BackupHeaderBytes)
        return false;
    for (int i = 0; i < 3; ++i)
        if (GetWord(bytes, 10 + 2 * i) != BackupMagic[static_cast<size_t>(i)])
            return false;
    // The division drops a trailing partial record. 923 bytes give 901 / 22 = 40 records and pass;
    // 924 bytes give 41 and fail.
    const int wholeRecords = (bytes.size() - BackupHeaderBytes) / ChannelRecordBytes;
    if (wholeRecords != ChannelCount)
        return false;
    // Filled in a local copy, so records is left unchanged when the file is invalid.
    TBackupRecords read {};
    for (int i = 0; i < ChannelCount; ++i)
        FromBytes(bytes, read[static_cast<size_t>(i)], BackupHeaderBytes + i * ChannelRecordBytes);
    records = read;
    return true;
}

void WriteBackupFile(const QString& path, const TBackupRecords& records)
{
    const TSaveResult saved = SaveFileSafely(path, BackupToBytes(records));
    if (!saved.Ok)
        throw std::runtime_error(saved.Message.toStdString());
}

QByteArray ReadWholeFile(const QString& path, qint64 limit)
{
    const TFileRead read = ReadUserFile(path, limit);
    if (!read.IsOk())
        throw std::runtime_error(read.Message.toStdString());
    return read.Bytes;
}

bool ReadBackupFile(const QString& path, TBackupRecords& records)
{
    const TFileRead read = ReadUserFile(path, BackupReadLimit);
    // An oversized file means "not a backup", not a read error.
    if (read.Status == TFileRead::TooLarge)
        return false;
    if (!read.IsOk())
        throw std::runtime_error(read.Message.toStdString());
    return BackupFromBytes(read.Bytes, records);
}
