/*
 * Helpers for reading and writing files chosen by the user. They refuse anything that is not a
 * regular file and report every failure as a sentence of the form: what failed, the quoted path,
 * the cause. SaveFileSafely writes through QSaveFile, so the target is replaced only by a fully
 * written and flushed copy. ReadUserFile checks the kind before opening and again on the opened
 * descriptor, then hands over to ReadDeviceBytes. ReadDeviceBytes reads in chunks up to a size
 * limit and compares the count with the announced size.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Example: ("Cannot write file", "/tmp/a", "It is a folder, not a file.") gives: Cannot write file
// "/tmp/a". It is a folder, not a file.
QString Failure(const char* what, const QString& path, const QString& cause)
{
    return QStringLiteral("%1 %2. %3").arg(QLatin1String(what), QuotedPath(path), cause);
}

QString NotRegularCause(TFileKind kind)
{
    if (kind == TFileKind::Folder)
        return QStringLiteral("It is a folder, not a file.");
    return QStringLiteral("It is %1, not a regular file.").arg(FileKindText(kind));
}

// Qt's texts leave the sentence open; the messages end each sentence.
QString Sentence(QString text)
{
    // "Disk full" becomes "Disk full."; an empty or blank text becomes the generic sentence.
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The data could not be written.");
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

TFileRead Refused(TFileRead::TStatus status, const char* what, const QString& path, const QString& cause)
{
    TFileRead read;
    read.Status = status;
    read.Message = Failure(what, path, cause);
    return read;
}

#ifdef Q_OS_UNIX
// Character and block devices both count as Device. A symbolic link never reaches this, because
// stat follows it.
TFileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return TFileKind::Regular;
    if (S_ISDIR(mode))
        return TFileKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return TFileKind::Device;
    if (S_ISFIFO(mode))
        return TFileKind::Fifo;
    if (S_ISSOCK(mode))
        return TFileKind::Socket;
    return TFileKind::Other;
}
#endif
} // namespace

TFileKind FileKindOf(const QString& path)
{
    if (path.isEmpty())
        return TFileKind::Missing;
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    // Any stat failure counts as Missing, a dangling link and a refused lookup included. A link to
    // a folder counts as Folder.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return TFileKind::Missing;
    return KindOfMode(st.st_mode);
#else
    // Here only Missing, Folder, Regular and Other can result.
    const QFileInfo info(path);
    if (!info.exists())
        return TFileKind::Missing;
    if (info.isDir())
        return TFileKind::Folder;
    return info.isFile() ? TFileKind::Regular : TFileKind::Other;
#endif
}

QString FileKindText(TFileKind kind)
{
    switch (kind) {
    case TFileKind::Missing:
        return QStringLiteral("missing");
    case TFileKind::Regular:
        return QStringLiteral("a file");
    case TFileKind::Folder:
        return QStringLiteral("a folder");
    case TFileKind::Device:
        return QStringLiteral("a device");
    case TFileKind::Fifo:
        return QStringLiteral("a FIFO (named pipe)");
    case TFileKind::Socket:
        return QStringLiteral("a socket");
    case TFileKind::Other:
        break;
    }
    return QStringLiteral("something other than a file");
}

QString QuotedPath(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Runs the same checks SaveFileSafely starts with, without writing anything. An empty result means
// a save may go ahead.
QString SaveRefusal(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("Cannot write file \"\". No file name was given.");
    const TFileKind kind = FileKindOf(path);
    if (kind == TFileKind::Missing || kind == TFileKind::Regular)
        return {};
    return Failure("Cannot write file", path, NotRegularCause(kind));
}

TSaveResult SaveFileSafely(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    TSaveResult result;
    // Each failure fills result and returns a copy of it, so every early return carries Ok false
    // with both the cause and the full message.
    const auto fail = [&](const char* what, const QString& cause) {
        result.Ok = false;
        result.Cause = cause;
        result.Message = Failure(what, path, cause);
        return result;
    };
    if (path.isEmpty())
        return fail("Cannot write file", QStringLiteral("No file name was given."));
    const TFileKind kind = FileKindOf(path);
    // A missing file is allowed; the save creates it.
    if (kind != TFileKind::Missing && kind != TFileKind::Regular)
        return fail("Cannot write file", NotRegularCause(kind));

    QSaveFile file(path);
    // QSaveFile writes to a temporary file beside the target. The target is left untouched until
    // commit.
    if (!file.open(QIODevice::WriteOnly))
        return fail("Cannot create file", Sentence(file.errorString()));
    // QSaveFile buffers: a full disk shows only when the buffer is flushed, and commit()
    // would still put the short file in place. So flush and check before committing.
    const bool written = write(file);
    // A false return from the callback also cancels the save. Its cause is the file's error when
    // there is one, otherwise the generic sentence.
    if (!written || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString cause = Sentence(file.error() != QFileDevice::NoError ? file.errorString() : QString());
        // Cancelling stops commit from placing the temporary file, so the target keeps its former
        // content.
        file.cancelWriting();
        return fail("Cannot write file", cause);
    }
    // The target may have been swapped for something else while the file was written.
    const TFileKind now = FileKindOf(path);
    if (now != TFileKind::Missing && now != TFileKind::Regular) {
        file.cancelWriting();
        return fail("Cannot write file", NotRegularCause(now));
    }
    // commit moves the written copy into place; when it fails the former file stays.
    if (!file.commit())
        return fail("Cannot write file", Sentence(file.errorString()));
    return result;
}

TSaveResult SaveFileSafely(const QString& path, const QByteArray& bytes)
{
    // Succeeds only when the device accepted every byte in one write.
    return SaveFileSafely(path, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); });
}

TFileRead ReadDeviceBytes(QIODevice& device, const QString& path, qint64 announced, qint64 limit)
{
    TFileRead read;
    read.Kind = TFileKind::Regular;
    read.Size = announced;
    const auto fail = [&](TFileRead::TStatus status, const QString& cause) {
        TFileRead failed = Refused(status, "Cannot read file", path, cause);
        failed.Kind = read.Kind;
        failed.Size = announced;
        return failed;
    };
    // A size announced above the limit is refused before anything is read.
    if (announced > limit)
        return fail(TFileRead::TooLarge, QStringLiteral("It is larger than %1 bytes.").arg(limit));
    if (announced > 0)
        read.Bytes.reserve(static_cast<int>(announced));
    // Reading goes on until read returns 0, so a file whose size was unknown (announced below 0)
    // is read to its end.
    char chunk[65536];
    for (;;) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got < 0) {
            const QString reason = device.errorString();
            return fail(TFileRead::ReadFailed,
                Sentence(reason.isEmpty() || reason == QLatin1String("Unknown error") ? QStringLiteral("Read error")
                                                                                      : reason));
        }
        if (got == 0)
            break;
        // Checked before appending, so Bytes never holds more than limit, even when the file grows
        // while it is read.
        if (read.Bytes.size() + got > limit)
            return fail(TFileRead::TooLarge, QStringLiteral("It is larger than %1 bytes.").arg(limit));
        read.Bytes.append(chunk, static_cast<int>(got));
    }
    // Example: announced 100, limit 1000, 120 bytes read because the file grew: the result is
    // Short, not the 120 bytes.
    if (announced >= 0 && read.Bytes.size() != announced)
        return fail(TFileRead::Short,
            QStringLiteral("It gave %1 of its %2 bytes: the file changed or could not be read to its end.")
                .arg(read.Bytes.size())
                .arg(announced));
    return read;
}

TFileRead ReadUserFile(const QString& path, qint64 limit)
{
    if (path.isEmpty())
        return Refused(TFileRead::NoName, "Cannot open file", path, QStringLiteral("No file name was given."));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // Looked at before it is opened: opening a device or a FIFO may block or act on it.
    if (::stat(native.constData(), &st) != 0) {
        const int error = errno;
        const bool missing = error == ENOENT || error == ENOTDIR;
        return Refused(missing ? TFileRead::Missing : TFileRead::OpenFailed, "Cannot open file", path,
            Sentence(qt_error_string(error)));
    }
    TFileKind kind = KindOfMode(st.st_mode);
    if (kind != TFileKind::Regular) {
        TFileRead read = Refused(TFileRead::NotRegular, "Cannot open file", path, NotRegularCause(kind));
        read.Kind = kind;
        return read;
    }
    // O_NONBLOCK: should a FIFO have taken the file's place since, the open returns at once.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refused(TFileRead::OpenFailed, "Cannot open file", path, Sentence(qt_error_string(errno)));
    // The path may have been replaced between stat and open, so fstat checks the object actually
    // opened. That fstat also supplies the size used below.
    if (::fstat(fd, &st) != 0 || (kind = KindOfMode(st.st_mode)) != TFileKind::Regular) {
        ::close(fd);
        TFileRead read = Refused(TFileRead::NotRegular, "Cannot open file", path, NotRegularCause(kind));
        read.Kind = kind;
        return read;
    }
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor itself; only when it fails to take the
    // descriptor is it closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused(TFileRead::OpenFailed, "Cannot open file", path, Sentence(file.errorString()));
    }
    return ReadDeviceBytes(file, path, static_cast<qint64>(st.st_size), limit);
#else
    // The kind is checked by name and the file is then opened by name, with its size taken from
    // QFile.
    const TFileKind kind = FileKindOf(path);
    if (kind == TFileKind::Missing)
        return Refused(TFileRead::Missing, "Cannot open file", path, QStringLiteral("The file does not exist."));
    if (kind != TFileKind::Regular) {
        TFileRead read = Refused(TFileRead::NotRegular, "Cannot open file", path, NotRegularCause(kind));
        read.Kind = kind;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refused(TFileRead::OpenFailed, "Cannot open file", path, Sentence(file.errorString()));
    return ReadDeviceBytes(file, path, file.size(), limit);
#endif
}
