#include "platform/AppendFile.h"

#ifndef Q_OS_WIN

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TAppendFile::~TAppendFile()
{
    Close();
}

bool TAppendFile::Create(const QString& path, QString& reason, TAppendMode mode)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    // The system decides whether the file is there at the moment it is opened, so two
    // runs that start together cannot both take the same new file.
    const int how = mode == TAppendMode::Replace ? O_TRUNC : mode == TAppendMode::New ? O_EXCL : O_APPEND;
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = qt_error_string(errno);
        return false;
    }
    FFd = fd;
    FPath = path;
    return true;
}

void TAppendFile::OpenStandardOutput()
{
    Close();
    FFd = STDOUT_FILENO;
    FStandardOutput = true;
    FPath.clear();
}

void TAppendFile::Close()
{
    if (FFd >= 0 && !FStandardOutput)
        ::close(FFd);
    FFd = -1;
    FStandardOutput = false;
}

bool TAppendFile::IsOpen() const
{
    return FFd >= 0;
}

bool TAppendFile::Write(const QByteArray& bytes, QString& reason)
{
    if (FFd < 0) {
        reason = qt_error_string(EBADF);
        return false;
    }
    // A full disk usually takes part of a write and refuses the rest: the refusal,
    // not the partial count, tells the user what happened.
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(FFd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = qt_error_string(errno);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString TAppendFile::Gone() const
{
    if (FFd < 0 || FStandardOutput)
        return QString();
    struct stat held
    {
    };
    if (::fstat(FFd, &held) != 0)
        return qt_error_string(errno);
    if (held.st_nlink == 0)
        return QStringLiteral("The file has been deleted.");
    struct stat named
    {
    };
    if (::stat(QFile::encodeName(FPath).constData(), &named) != 0)
        return QStringLiteral("The file is no longer there (%1).").arg(qt_error_string(errno));
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return QStringLiteral("Another file has taken its place.");
    return QString();
}

#endif
