#pragma once
// Files the user names. A save writes a temporary file beside the target and puts it in
// place only once every byte has reached the file, so a full disk or a failed write leaves
// the previous file as it was. A read takes a regular file only, opened without blocking,
// and never more than a limit. A folder, a device, a FIFO or a socket is refused, before
// anything is opened, with a text that names the file and says why.

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

enum class TFileKind { Missing, Regular, Folder, Device, Fifo, Socket, Other };

// What lies at path, following symbolic links; Missing also when it cannot be looked at.
TFileKind FileKindOf(const QString& path);
// "a folder", "a device", "a FIFO (named pipe)", ... for the messages.
QString FileKindText(TFileKind kind);

// The path as the messages show it: quoted, with the system's separators.
QString QuotedPath(const QString& path);

// Empty when a save may create or replace path; otherwise why not, naming the file.
// Only a missing or a regular file may be written.
QString SaveRefusal(const QString& path);

struct TSaveResult
{
    bool Ok = true;
    QString Cause; // why it failed, without the file's name
    QString Message; // "Cannot write file "path". cause"
};

// Writes through write() into a temporary file beside path and replaces path only when
// the writer, the flush and the commit all succeeded; otherwise the temporary file is
// dropped and path stays byte for byte as it was.
TSaveResult SaveFileSafely(const QString& path, const std::function<bool(QIODevice&)>& write);
TSaveResult SaveFileSafely(const QString& path, const QByteArray& bytes);

struct TFileRead
{
    enum TStatus { Ok, NoName, Missing, NotRegular, OpenFailed, TooLarge, ReadFailed, Short };
    TStatus Status = Ok;
    TFileKind Kind = TFileKind::Missing;
    qint64 Size = -1; // the size the file had before it was read; -1 when unknown
    QByteArray Bytes; // the whole file when Ok, nothing otherwise
    QString Message; // empty when Ok: what happened to which file

    bool IsOk() const { return Status == Ok; }
};

// The whole of a regular file of at most limit bytes. A file that ends before its size
// or grows past the limit while it is read is refused, never handed on cut short.
TFileRead ReadUserFile(const QString& path, qint64 limit);
// The reading half of ReadUserFile, for a device opened elsewhere: announced is the size
// it must deliver, or -1 to take whatever comes up to the limit.
TFileRead ReadDeviceBytes(QIODevice& device, const QString& path, qint64 announced, qint64 limit);
