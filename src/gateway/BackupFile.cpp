#include "gateway/BackupFile.h"

#include <QFile>
#include <QSaveFile>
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

[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}
} // namespace

QByteArray BackupToBytes(const TBackupRecords& records)
{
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
    if (bytes.size() < BackupHeaderBytes)
        return false;
    for (int i = 0; i < 3; ++i)
        if (GetWord(bytes, 10 + 2 * i) != BackupMagic[static_cast<size_t>(i)])
            return false;
    const int wholeRecords = (bytes.size() - BackupHeaderBytes) / ChannelRecordBytes;
    if (wholeRecords != ChannelCount)
        return false;
    TBackupRecords read {};
    for (int i = 0; i < ChannelCount; ++i)
        FromBytes(bytes, read[static_cast<size_t>(i)], BackupHeaderBytes + i * ChannelRecordBytes);
    records = read;
    return true;
}

void WriteBackupFile(const QString& path, const TBackupRecords& records)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("Cannot create file"), path, file.errorString());
    const QByteArray bytes = BackupToBytes(records);
    if (file.write(bytes) != bytes.size())
        Fail(QStringLiteral("Cannot write file"), path, file.errorString());
    if (!file.commit())
        Fail(QStringLiteral("Cannot write file"), path, file.errorString());
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open file"), path, file.errorString());
    // A backup is 902 bytes; anything far larger is not one and need not be read whole.
    const QByteArray bytes = file.read(BackupFileBytes + ChannelRecordBytes);
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Cannot read file"), path, file.errorString());
    return bytes;
}
